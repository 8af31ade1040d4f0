// SKUs: the name rule, get-or-create and its links, the create operations, the per-scenario
// registry, the product and location listings, producing and consuming operations, the top
// producing operation and on-hand stock. Every test works in its own scenario.

#include "models/sku.h"

#include <functional>
#include <iterator>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "model_test_support.h"
#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/location.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/product.h"
#include "models/scenario.h"

namespace supply {
namespace {

using model_test::as_map;
using model_test::day;
using model_test::fatal_text_of;

// Supplies the base scenario name for the tests in this suite. A test that needs several scenarios
// appends its own suffix, such as ".first" or the label of a case, so that rows made in one do not
// show up in the other.
std::string test_scenario() {
  return model_test::test_scenario("sku_test");
}

// Makes an operation whose numbers carry no meaning here: the tests that use it compare only
// handles, names and parent links, so no expected value depends on them.
Shared<Operation> make_operation(std::string_view name, std::string_view scenario_id) {
  return Operation::new_with_scenario(name, 1, 1, 1, {}, {}, {}, scenario_id);
}

TEST(SkuNameTest, NewSkuTakesProductAndLocationFromItsName) {
  const std::string scenario = test_scenario();
  struct Case {
    std::string_view name, product_id, location_id;
  };
  // The name is cut at each '@': the first part is the product id and the second the location id,
  // and a third part is dropped, so "a@b@c" gives "a" and "b". A name without '@' yields two empty
  // ids instead of a product id, while an empty part next to an '@' stays empty. A suffix such as
  // "#Customer" remains part of the location id.
  const Case cases[] = {
      {"P@L", "P", "L"}, {"a@b@c", "a", "b"}, {"X", "", ""},
      {"@L", "", "L"},   {"P@", "P", ""},     {"P@C#Customer", "P", "C#Customer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shared<SKU> handle = SKU::new_with_scenario(c.name, scenario);
    auto sku = handle->lock();
    EXPECT_EQ(sku->name, c.name);
    EXPECT_EQ(sku->product_id(), c.product_id);
    EXPECT_EQ(sku->location_id(), c.location_id);
    EXPECT_EQ(sku->product, nullptr);  // nothing of that name is registered
    EXPECT_EQ(sku->location, nullptr);
    EXPECT_EQ(sku->scenario_id, scenario);
  }
}

TEST(SkuNameTest, NewSkuStartsWithCreationValues) {
  const Shared<SKU> handle = SKU::new_with_scenario("P@L", test_scenario());
  auto sku = handle->lock();
  EXPECT_TRUE(sku->top_producing_operation.is_none());
  EXPECT_TRUE(sku->producing_operations.empty());
  EXPECT_TRUE(sku->consuming_operations.empty());
  EXPECT_FALSE(sku->on_hand_flows.has_value());
  EXPECT_TRUE(sku->inventory_profile.profile().empty());
  EXPECT_EQ(sku->level, 0);
  EXPECT_FALSE(sku->most_upstream);
  EXPECT_EQ(sku->sku_type, SKUType::Simple);
  // An ASSERT, because the lines below dereference the driver; going on without a value would be
  // undefined behaviour rather than a failed check.
  ASSERT_TRUE(sku->replenishment_driver.has_value());
  EXPECT_EQ(sku->replenishment_driver->replenishment_policy, ReplenishmentPolicy::Default);
  EXPECT_EQ(sku->replenishment_driver->fixed_order_quantity, 0.0);
  EXPECT_EQ(sku->replenishment_driver->min_threshold, 0.0);
  // The largest finite double, which means a new SKU has no practical upper limit on its order
  // quantity.
  EXPECT_EQ(sku->replenishment_driver->max_order_quantity, 1.7976931348623157e308);
  EXPECT_FALSE(sku->settings.has_value());
}

TEST(SkuSettingsTest, SettingsCopyAndMoveWithTheSkuAndResetToUnset) {
  SKU sku;
  EXPECT_FALSE(sku.settings.has_value());
  // The settings block exists only after this emplace. The returned reference points into sku
  // itself, so the writes below fill the block that is copied and then moved further down.
  SkuSettings& written = sku.settings.emplace();
  written.planning_policy = PlanningPolicy{.planning_strategy = "pull"};
  written.min_on_hand.push_back(QuantityDate{.quantity = 4.5, .date = Date::from_days(3).value()});
  written.min_time.push_back(DaysDate{.days = 2, .date = Date::from_days(5).value()});

  SKU copied = sku;
  ASSERT_TRUE(copied.settings.has_value());
  EXPECT_EQ(copied.settings->planning_policy->planning_strategy, "pull");
  ASSERT_EQ(copied.settings->min_on_hand.size(), 1u);
  EXPECT_EQ(copied.settings->min_on_hand[0].quantity, 4.5);
  ASSERT_EQ(copied.settings->min_time.size(), 1u);
  EXPECT_EQ(copied.settings->min_time[0].days, 2);
  // The copy holds its own block: changing it leaves the original as it was.
  copied.settings->min_on_hand.clear();
  EXPECT_EQ(sku.settings->min_on_hand.size(), 1u);

  // From here on only moved and copied are read, because sku has given up its contents. Resetting
  // the copy afterwards must leave the moved block in place, which shows the two do not share one.
  const SKU moved = std::move(sku);
  ASSERT_TRUE(moved.settings.has_value());
  EXPECT_EQ(moved.settings->min_time[0].date, Date::from_days(5).value());
  copied.settings.reset();
  EXPECT_FALSE(copied.settings.has_value());
  EXPECT_TRUE(moved.settings.has_value());
}

TEST(SkuNameTest, EmptyNameIsFatalAndRegistersNothing) {
  const std::string scenario = test_scenario();
  EXPECT_EQ(fatal_text_of([&] { SKU::new_with_scenario("", scenario); }),
            "SKU name cannot be empty");
  // The failed call must leave no row behind. A SKU registered before its name was checked would
  // appear in this listing.
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(scenario).empty());
}

TEST(SkuRegistryTest, GetOrCreateReturnsTheFirstSkuUnchanged) {
  const std::string scenario = test_scenario();
  // The SKU has to come first: links are looked up when a SKU is made, and at this point neither
  // "P" nor "L" is registered. The second call finds the existing row and hands back the same
  // handle without looking again. The create functions differ here, since they do link a SKU that
  // was made earlier.
  const Shared<SKU> first = SKU::new_with_scenario("P@L", scenario);
  Product::new_with_scenario("P", scenario);
  Location::new_with_category("L", LocationCategory::Internal, scenario);
  const Shared<SKU> second = SKU::new_with_scenario("P@L", scenario);

  EXPECT_EQ(first, second);
  EXPECT_EQ(first->lock()->product, nullptr);  // registered later: not linked by a lookup
  EXPECT_EQ(SKU::get_all_skus_with_scenario(scenario).size(), 1u);
}

TEST(SkuRegistryTest, NewSkuLinksProductAndLocationRegisteredBefore) {
  const std::string scenario = test_scenario();
  const Shared<Product> product = Product::new_with_scenario("P", scenario);
  const Shared<Location> internal =
      Location::new_with_category("L", LocationCategory::Internal, scenario);
  const Shared<Location> customer =
      Location::new_with_category("C", LocationCategory::Customer, scenario);

  const Shared<SKU> at_internal = SKU::new_with_scenario("P@L", scenario);
  EXPECT_EQ(at_internal->lock()->product, product);
  EXPECT_EQ(at_internal->lock()->location, internal);

  // The location part is a registry key: the plain id does not name the customer location.
  const Shared<SKU> by_key = SKU::new_with_scenario("P@C#Customer", scenario);
  EXPECT_EQ(by_key->lock()->location, customer);
  // The customer location is registered under "C#Customer", so the name part "C" matches nothing
  // and the link stays null. An internal location has no suffix in its key, which is why "P@L"
  // found its location above.
  EXPECT_EQ(SKU::new_with_scenario("P@C", scenario)->lock()->location, nullptr);
}

TEST(SkuRegistryTest, ScenariosHoldIndependentSkus) {
  const std::string first_scenario = test_scenario() + ".first";
  const std::string second_scenario = test_scenario() + ".second";
  const Shared<SKU> first = SKU::new_with_scenario("P@L", first_scenario);
  const Shared<SKU> second = SKU::new_with_scenario("P@L", second_scenario);
  ASSERT_NE(first, second);
  // Changes one of the two namesakes, so that the check on the second would fail if both scenarios
  // shared an object or its state.
  first->lock()->sku_type = SKUType::Optimal;

  EXPECT_EQ(second->lock()->sku_type, SKUType::Simple);
  EXPECT_EQ(second->lock()->scenario_id, second_scenario);
  EXPECT_EQ(SKU::fetch_with_scenario("P@L", first_scenario), first);
  EXPECT_EQ(SKU::fetch_with_scenario("P@L", second_scenario), second);
  EXPECT_EQ(SKU::get_all_skus_with_scenario(second_scenario), std::vector<Shared<SKU>>{second});
}

TEST(SkuRegistryTest, LookupsFindOnlyRegisteredNames) {
  const std::string scenario = test_scenario();
  const std::string unused = test_scenario() + ".unused";
  SKU::new_with_scenario("P@L", scenario);

  EXPECT_EQ(SKU::fetch_with_scenario("P@L", unused), nullptr);
  // Names are matched whole and with their case: "p@l" does not find "P@L", and neither does the
  // product part alone.
  EXPECT_EQ(SKU::fetch_with_scenario("p@l", scenario), nullptr);
  EXPECT_EQ(SKU::fetch_with_scenario("P", scenario), nullptr);
  EXPECT_TRUE(SKU::get_all_skus_with_scenario(unused).empty());
  EXPECT_EQ(find_network(unused), nullptr);  // lookups make no network
}

TEST(SkuRegistryTest, SkusKnowTheirRowsAndAreListedInTheOrderOfANameMap) {
  const std::string scenario = test_scenario();
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string name = "P";
    // Gives 50 different names in a scrambled order. 7919 leaves 19 when divided by 100, and 19
    // shares no factor with 100, so the numbers run 0, 19, 38, 57, 76, 95, 14 and so on without
    // repeating for i below 100. A repeated name would return an existing SKU and break the row
    // check below.
    name += std::to_string(i * 7919 % 100);
    name += "@L";
    names.push_back(std::move(name));
  }
  std::vector<Shared<SKU>> made;
  for (const std::string& name : names) made.push_back(SKU::new_with_scenario(name, scenario));
  // Rows are numbered from 0 in the order of creation, and network_id holds that number. Asking
  // for names[1] again on the next line must answer row 1, not take row 50.
  for (uint32_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i]->lock()->network_id, SkuId(i));
  EXPECT_EQ(SKU::new_with_scenario(names[1], scenario)->lock()->network_id, SkuId(1));

  // Listings keep the order SKUs were always listed in: that of a name map filled alike.
  TextMap<Shared<SKU>> map;
  // The map is filled with the same keys in the same order as the SKU table, since the iteration
  // order being compared may depend on how the map was filled.
  for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], made[i]);
  std::vector<Shared<SKU>> in_map_order;
  std::vector<std::string> names_in_map_order;
  for (const auto& [name, sku] : map) {
    in_map_order.push_back(sku);
    names_in_map_order.push_back(name);
  }
  // Guards the test itself: if the map happened to iterate in creation order, the comparisons
  // below could not tell a listing by name map from a listing by row.
  ASSERT_NE(names_in_map_order, names);
  EXPECT_EQ(SKU::get_all_skus_with_scenario(scenario), in_map_order);
  std::vector<std::string> listed;
  // The callback sees the table only for the length of the call, so the names are copied into
  // strings. The result is true when the table could be read, even if it is empty; it is false for
  // a poisoned table, as the child process check near the end shows.
  EXPECT_TRUE(SKU::read_table_with_scenario(scenario, [&](const SKU::Rows& skus) {
    for (std::string_view name : skus.names_in_index_order()) listed.emplace_back(name);
  }));
  EXPECT_EQ(listed, names_in_map_order);
  // A scenario without a network reads as an empty table and gets none.
  const std::string unknown = scenario + ".unknown";
  // Set inside the callback, so it also proves that the callback ran for a scenario without a
  // network rather than being skipped.
  bool read_empty = false;
  EXPECT_TRUE(SKU::read_table_with_scenario(
      unknown, [&](const SKU::Rows& skus) { read_empty = skus.empty(); }));
  EXPECT_TRUE(read_empty);
  EXPECT_EQ(find_network(unknown), nullptr);
}

TEST(SkuRegistryTest, ClearingKeepsTheSkusButEmptiesTheTableAndTheirStockAndDemandPlans) {
  const std::string scenario = test_scenario();
  // The handle keeps the SKU alive after its table is cleared, which is what lets the test look at
  // what clearing did to the object. Stock and a demand plan are added first so that there is
  // something to empty.
  const Shared<SKU> kept = SKU::create_with_scenario("P", "L", scenario);
  SKU::add_on_hand(kept, day(2024, 2, 1), 4.0);
  kept->lock()->demand_plans.push_back(DemandPlan{});
  SKU::clear_repository_for_scenario(scenario);

  EXPECT_TRUE(SKU::get_all_skus_with_scenario(scenario).empty());
  EXPECT_EQ(SKU::fetch_with_scenario("P@L", scenario), nullptr);
  {
    auto sku = kept->lock();
    EXPECT_TRUE(sku->inventory_profile.profile().empty());
    EXPECT_TRUE(sku->demand_plans.empty());
    EXPECT_NE(sku->product, nullptr);  // links stay
    // Only the booked profile is emptied. The record of on-hand receipts remains, so after
    // clearing the two no longer agree with each other.
    EXPECT_TRUE(sku->on_hand_flows.has_value());
  }
  // The table numbers its rows from 0 again.
  EXPECT_EQ(SKU::new_with_scenario("Q@L", scenario)->lock()->network_id, SkuId(0));
  SKU::clear_repository_for_scenario(scenario + ".unknown");  // nothing to clear
  EXPECT_EQ(find_network(scenario + ".unknown"), nullptr);
}

TEST(SkuRegistryTest, ConcurrentCreationsOfOneNameShareOneSku) {
  const std::string scenario = test_scenario();
  constexpr int kThreads = 8;
  std::vector<Shared<SKU>> results(kThreads);
  // Holds each thread until all eight have arrived, so that the creations start close together and
  // really compete for the name. Without it the first thread could finish before the last one was
  // started.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own element of a vector sized beforehand, so the results need
      // no lock, and they are read only after every thread has been joined.
      results[i] = SKU::new_with_scenario("P@L", scenario);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (const Shared<SKU>& result : results) EXPECT_EQ(result, results.front());
  EXPECT_EQ(SKU::get_all_skus_with_scenario(scenario), std::vector<Shared<SKU>>{results.front()});
}

using CreateFunction = Shared<SKU> (*)(std::string_view, std::string_view, std::string_view);

// Describes one of the three create functions, so that the tests below run the same checks on each
// kind of location. The expected name carries the suffix of the location key, which is empty for
// an internal location.
struct CreateCase {
  std::string_view label;
  CreateFunction create;
  LocationCategory category;
  std::string_view expected_name;
};

const CreateCase kCreateCases[] = {
    {"internal", &SKU::create_with_scenario, LocationCategory::Internal, "P@L"},
    {"customer", &SKU::create_customer_sku_with_scenario, LocationCategory::Customer,
     "P@L#Customer"},
    {"vendor", &SKU::create_vendor_sku_with_scenario, LocationCategory::Vendor, "P@L#Vendor"},
};

TEST(SkuCreateTest, CreatesProductLocationAndSkuAndLinksThem) {
  for (const CreateCase& c : kCreateCases) {
    SCOPED_TRACE(c.label);
    const std::string scenario = test_scenario() + "." + std::string(c.label);
    const Shared<SKU> handle = c.create("P", "L", scenario);

    const Shared<Product> product = Product::fetch_with_scenario("P", scenario);
    // The location is registered under a key made of id and category, so the lookup must build
    // that key; a plain "L" would find only the internal one.
    const Shared<Location> location =
        Location::fetch_with_scenario(Location::create_key("L", c.category), scenario);
    ASSERT_NE(product, nullptr);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->lock()->category, c.category);
    EXPECT_EQ(SKU::fetch_with_scenario(c.expected_name, scenario), handle);
    auto sku = handle->lock();
    EXPECT_EQ(sku->name, c.expected_name);
    EXPECT_EQ(sku->product_id(), "P");
    // For a customer SKU the name "P@L#Customer" on its own would give the location id
    // "L#Customer", as a SKU made by name alone shows. The create functions therefore have to set
    // the plain id themselves instead of leaving what the name yields.
    EXPECT_EQ(sku->location_id(), "L");  // the plain id, not the key
    EXPECT_EQ(sku->product, product);
    EXPECT_EQ(sku->location, location);
  }
}

TEST(SkuCreateTest, LinksAnSkuThatExistedWithoutLinks) {
  for (const CreateCase& c : kCreateCases) {
    SCOPED_TRACE(c.label);
    const std::string scenario = test_scenario() + "." + std::string(c.label);
    // Made by name before any product or location exists, so it starts without links. The create
    // call must find it under the same full name, fill in both links and replace a location id
    // such as "L#Vendor" with "L".
    const Shared<SKU> early = SKU::new_with_scenario(c.expected_name, scenario);
    ASSERT_EQ(early->lock()->product, nullptr);

    const Shared<SKU> created = c.create("P", "L", scenario);
    EXPECT_EQ(created, early);
    EXPECT_NE(early->lock()->product, nullptr);
    EXPECT_NE(early->lock()->location, nullptr);
    EXPECT_EQ(early->lock()->location_id(), "L");
  }
}

// The path of a caller that holds the network and has the product and the location at hand:
// the SKU is the one the create functions make, and one that existed is linked to them.
TEST(SkuCreateTest, InANetworkHeldMakesWhatTheCreateFunctionsMakeWithTheLinksGiven) {
  for (const CreateCase& c : kCreateCases) {
    SCOPED_TRACE(c.label);
    const std::string scenario = test_scenario() + ".held." + std::string(c.label);
    // Swaps the leading "P" for "Q" and keeps the rest, so "P@L#Customer" becomes "Q@L#Customer".
    // This SKU exists before the network is held, while the one for "P" is made inside, which
    // covers both paths in one access.
    const std::string early_name = "Q" + std::string(c.expected_name.substr(1));
    const Shared<SKU> early = SKU::new_with_scenario(early_name, scenario);
    ASSERT_EQ(early->lock()->product, nullptr);
    Shared<Product> p;
    Shared<Product> q;
    Shared<Location> location;
    Shared<SKU> made;
    Shared<SKU> linked;
    {
      // Access is asked for with Add because the calls below put new rows in the network. The
      // block ends it before the later checks, which reach the network through the scenario name
      // again.
      const NetworkAccess network(scenario, NetworkUse::Add);
      p = Product::new_in_network(*network, "P");
      q = Product::new_in_network(*network, "Q");
      location = Location::new_in_network(*network, "L", c.category);
      made = SKU::create_in_network(*network, "P", "L", c.category, p, location);
      linked = SKU::create_in_network(*network, "Q", "L", c.category, q, location);
    }
    EXPECT_EQ(linked, early);
    EXPECT_EQ(SKU::fetch_with_scenario(c.expected_name, scenario), made);
    // The ordinary create function must find the SKU made through the held network; a second
    // object here would mean the two paths register under different names.
    EXPECT_EQ(c.create("P", "L", scenario), made);
    const auto expect_sku = [&](const Shared<SKU>& handle, std::string_view name,
                                const Shared<Product>& product, SkuId row) {
      auto sku = handle->lock();
      EXPECT_EQ(sku->name, name);
      EXPECT_EQ(sku->product_id(), name.substr(0, 1));
      EXPECT_EQ(sku->location_id(), "L");
      EXPECT_EQ(sku->product, product);
      EXPECT_EQ(sku->location, location);
      EXPECT_EQ(sku->scenario_id, scenario);
      EXPECT_EQ(sku->network_id, row);
    };
    // The early SKU was created first and owns row 0, so the new one gets row 1. Linking the early
    // SKU must not move it to another row.
    expect_sku(made, c.expected_name, p, SkuId(1));
    expect_sku(early, early_name, q, SkuId(0));
  }
}

// Many SKUs in one call are made and linked, in order, as one call each would: new ones take
// the next rows, one that existed is found and linked, and a name asked for twice answers the
// SKU made the first time.
TEST(SkuCreateTest, InANetworkHeldMakesManyInOrderAsOneCallEach) {
  // The same requests go to two scenarios, one through the call for many and one through single
  // calls. Each starts with "B@L" in row 0, so rows and listings can be compared directly.
  const std::string together = test_scenario() + ".together";
  const std::string apart = test_scenario() + ".apart";
  for (const std::string& scenario : {together, apart}) SKU::new_with_scenario("B@L", scenario);
  struct Want {
    std::string_view product_id;
    LocationCategory category;
  };
  // Covers each outcome once. "A@L" takes row 1, "B@L" is the existing row 0, "A@L#Customer" takes
  // row 2, the second "A@L" answers row 1 again, and "C@L#Vendor" takes row 3.
  const Want wants[] = {{"A", LocationCategory::Internal},
                        {"B", LocationCategory::Internal},
                        {"A", LocationCategory::Customer},
                        {"A", LocationCategory::Internal},
                        {"C", LocationCategory::Vendor}};
  // Gets or makes the product and location in the network that is already held, and bundles their
  // handles with the ids. It serves both scenarios, so the two runs differ only in how the SKUs
  // are requested.
  const auto links = [](Network& network, const Want& want) {
    return SKU::InNetwork{.product_id = want.product_id,
                          .location_id = "L",
                          .category = want.category,
                          .product = Product::new_in_network(network, want.product_id),
                          .location = Location::new_in_network(network, "L", want.category)};
  };
  // Sized in advance because the call for many writes its answers into this storage, one for each
  // request at the same index, and does not grow it.
  std::vector<Shared<SKU>> made(std::size(wants));
  std::vector<Shared<SKU>> one_by_one;
  {
    const NetworkAccess network(together, NetworkUse::Add);
    std::vector<SKU::InNetwork> wanted;
    for (const Want& want : wants) wanted.push_back(links(*network, want));
    SKU::create_in_network(*network, wanted, made);
  }
  {
    const NetworkAccess network(apart, NetworkUse::Add);
    for (const Want& want : wants) {
      SKU::InNetwork wanted = links(*network, want);
      one_by_one.push_back(SKU::create_in_network(*network, wanted.product_id, wanted.location_id,
                                                  wanted.category, wanted.product,
                                                  wanted.location));
    }
  }
  EXPECT_EQ(made[3], made[0]);
  EXPECT_EQ(made[1], SKU::fetch_with_scenario("B@L", together));
  for (size_t index = 0; index < made.size(); ++index) {
    SCOPED_TRACE(index);
    auto sku = made[index]->lock();
    auto alone = one_by_one[index]->lock();
    EXPECT_EQ(sku->name, alone->name);
    EXPECT_EQ(sku->network_id, alone->network_id);
    EXPECT_EQ(sku->product_id(), wants[index].product_id);
    EXPECT_EQ(sku->location_id(), "L");
    EXPECT_EQ(sku->product->lock()->id, wants[index].product_id);
    EXPECT_EQ(sku->location->lock()->category, wants[index].category);
    EXPECT_EQ(sku->scenario_id, together);
  }
  std::vector<std::string> listed;
  std::vector<std::string> listed_apart;
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(together)) {
    listed.push_back(sku->lock()->name);
  }
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(apart)) {
    listed_apart.push_back(sku->lock()->name);
  }
  // The listing follows the name map rather than the rows, so equal lists also show that the names
  // entered both tables in an equivalent way. Five requests leave four SKUs because "A@L" was
  // asked for twice.
  EXPECT_EQ(listed, listed_apart);
  EXPECT_EQ(listed.size(), 4u);
}

TEST(SkuCreateTest, EmptyIdsAreFatalBeforeAnythingIsCreated) {
  struct IdCase {
    std::string_view product_id, location_id, expected_error;
  };
  const IdCase id_cases[] = {
      {"", "L", "Product ID cannot be empty"},
      {"P", "", "Location ID cannot be empty"},
      {"", "", "Product ID cannot be empty"},
  };
  for (const CreateCase& c : kCreateCases) {
    for (const IdCase& ids : id_cases) {
      SCOPED_TRACE(std::string(c.label) + " '" + std::string(ids.product_id) + "' '" +
                   std::string(ids.location_id) + "'");
      // The three id cases of one kind share this scenario, which works only because none of them
      // may create anything. When both ids are empty the product is reported, so it is checked
      // first.
      const std::string scenario = test_scenario() + "." + std::string(c.label);
      EXPECT_EQ(fatal_text_of([&] { c.create(ids.product_id, ids.location_id, scenario); }),
                ids.expected_error);
      EXPECT_TRUE(Product::get_all_products_with_scenario(scenario).empty());
      EXPECT_TRUE(Location::get_all_locations_with_scenario(scenario).empty());
      EXPECT_TRUE(SKU::get_all_skus_with_scenario(scenario).empty());
    }
  }
}

TEST(SkuFromNameTest, CreatesInBaseWithUnspecifiedLocationForABareName) {
  // "Base" is shared by the whole process: product names carry this test's prefix.
  struct Case {
    std::string name, expected_sku, product_id, location_id;
  };
  const Case cases[] = {
      {"FromName1", "FromName1@UnSpecified", "FromName1", "UnSpecified"},
      {"FromName2@Site", "FromName2@Site", "FromName2", "Site"},
      {"FromName3@Site@Extra", "FromName3@Site", "FromName3", "Site"},
  };
  // A bare name gets the location "UnSpecified", and a third part is cut off, so
  // "FromName3@Site@Extra" makes "FromName3@Site". The location created along the way is internal
  // in each case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shared<SKU> handle = SKU::from_name(c.name);
    EXPECT_EQ(SKU::fetch_with_scenario(c.expected_sku, kBaseScenario), handle);
    ASSERT_NE(Product::fetch_with_scenario(c.product_id, kBaseScenario), nullptr);
    const Shared<Location> location = Location::fetch_with_scenario(c.location_id, kBaseScenario);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->lock()->category, LocationCategory::Internal);
    auto sku = handle->lock();
    EXPECT_EQ(sku->product_id(), c.product_id);
    EXPECT_EQ(sku->location_id(), c.location_id);
    EXPECT_NE(sku->product, nullptr);
    EXPECT_EQ(sku->location, location);
  }
}

TEST(SkuFromNameTest, NameEndingInAtIsFatalAndCreatesNoProduct) {
  EXPECT_EQ(fatal_text_of([] { SKU::from_name("FromNameEmptyLocation@"); }),
            "Location ID cannot be empty");
  // The product id in that name is valid, so finding no product shows that both ids are checked
  // before the first one is created. A trailing '@' means an empty location and is fatal, unlike a
  // name with no '@' at all, which falls back to "UnSpecified".
  EXPECT_EQ(Product::fetch_with_scenario("FromNameEmptyLocation", kBaseScenario), nullptr);
  EXPECT_EQ(fatal_text_of([] { SKU::from_name(""); }), "Product ID cannot be empty");
  EXPECT_EQ(fatal_text_of([] { SKU::from_name("@Site"); }), "Product ID cannot be empty");
}

TEST(SkuListingTest, ProductsAtLocationAreSortedUniqueAndCountEveryKind) {
  const std::string scenario = test_scenario();
  SKU::create_with_scenario("P2", "L", scenario);
  SKU::create_with_scenario("P1", "L", scenario);
  // "P1" now has an internal and a customer SKU at "L", which differ in name but share the plain
  // location id. The listing must show the product once.
  SKU::create_customer_sku_with_scenario("P1", "L", scenario);
  SKU::create_vendor_sku_with_scenario("P3", "L", scenario);
  SKU::create_with_scenario("a", "L", scenario);
  SKU::create_with_scenario("B", "L", scenario);
  SKU::create_with_scenario("P1", "M", scenario);
  SKU::create_customer_sku_with_scenario("P4", "N", scenario);
  SKU::new_with_scenario("Q@L", scenario);  // no product registered: not linked, not listed

  struct Case {
    std::string_view location_id;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"L", {"B", "P1", "P2", "P3", "a"}},  // byte order: upper case first
      {"M", {"P1"}},
      {"N", {"P4"}},
      {"N#Customer", {}},  // the plain id is compared, not the key
      {"Unknown", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location_id);
    EXPECT_EQ(SKU::get_products_at_location_with_scenario(c.location_id, scenario), c.expected);
  }
  EXPECT_TRUE(SKU::get_products_at_location_with_scenario("L", scenario + ".unused").empty());
}

TEST(SkuListingTest, LocationsForProductAreSortedUniqueAndCountEveryKind) {
  const std::string scenario = test_scenario();
  SKU::create_with_scenario("P", "Z", scenario);
  SKU::create_customer_sku_with_scenario("P", "A", scenario);
  // The customer and vendor SKUs at "A" are two rows with one plain location id, so "A" is
  // expected once. "Z" comes before "b" because the order is by byte, not by alphabet.
  SKU::create_vendor_sku_with_scenario("P", "A", scenario);
  SKU::create_with_scenario("P", "b", scenario);
  SKU::create_with_scenario("Other", "Y", scenario);
  // The product "P" is registered by now, so this SKU does have its product link. It is the absent
  // location link that keeps "Unlinked" out of the result.
  SKU::new_with_scenario("P@Unlinked", scenario);  // no location registered

  struct Case {
    std::string_view product_id;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"P", {"A", "Z", "b"}},
      {"Other", {"Y"}},
      {"Unknown", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product_id);
    EXPECT_EQ(SKU::get_locations_for_product_with_scenario(c.product_id, scenario), c.expected);
  }
}

// Pairs a function that adds an operation with the member it fills, so that the producing and the
// consuming list go through one test and cannot drift apart in their rules.
struct OperationListCase {
  std::string_view label;
  void (*add)(const Shared<SKU>&, const Shared<Operation>&);
  SkuOperations SKU::* list;
};

const OperationListCase kOperationLists[] = {
    {"producing", &SKU::add_producing_operation, &SKU::producing_operations},
    {"consuming", &SKU::add_consuming_operation, &SKU::consuming_operations},
};

TEST(SkuOperationListTest, KeepsOneOperationPerNameInTheOrderAdded) {
  for (const OperationListCase& c : kOperationLists) {
    SCOPED_TRACE(c.label);
    const std::string scenario = test_scenario() + "." + std::string(c.label);
    const Shared<Operation> make = make_operation("make", scenario);
    const Shared<Operation> buy = make_operation("buy", scenario);
    // Another object of the same name can only come from another scenario.
    const Shared<Operation> namesake = make_operation("make", scenario + ".other");
    ASSERT_NE(make, namesake);

    const Shared<SKU> handle = SKU::new_with_scenario("P@L", scenario);
    c.add(handle, make);
    c.add(handle, buy);
    c.add(handle, make);
    // The same name in a different object: if duplicates were recognised by handle, this one would
    // be added as a third entry. The first operation of a name stays and the later one is dropped.
    c.add(handle, namesake);
    EXPECT_EQ((*handle->lock()).*c.list, (std::vector<Shared<Operation>>{make, buy}));
  }
}

TEST(SkuTopProducerTest, FollowsTheNumberOfProducers) {
  const std::string scenario = test_scenario();
  const Shared<Operation> make = make_operation("make", scenario);
  const Shared<Operation> buy = make_operation("buy", scenario);
  const Shared<SKU> handle = SKU::new_with_scenario("P@L", scenario);
  // Returns a copy and lets go of the SKU's lock at the end of the expression, so that no lock is
  // held when the next generate call needs the SKU.
  const auto top = [&] { return handle->lock()->top_producing_operation; };

  SKU::generate_top_producing_operation(handle);
  EXPECT_TRUE(top().is_none());

  SKU::add_producing_operation(handle, make);
  SKU::generate_top_producing_operation(handle);
  EXPECT_EQ(top().kind(), OperationVariant::Kind::Basic);
  EXPECT_EQ(top().basic(), make);
  // A single producer becomes the top operation itself. No group is built, so it gets no parent.
  EXPECT_TRUE(make->lock()->parent_operation.lock().is_none());

  SKU::add_producing_operation(handle, buy);
  SKU::generate_top_producing_operation(handle);
  ASSERT_EQ(top().kind(), OperationVariant::Kind::Alternate);
  const Shared<AlternateOperation> alternate = top().alternate();
  {
    auto group = alternate->lock();
    EXPECT_EQ(group->name, "P@L");
    EXPECT_EQ(group->alternates, (std::vector<Shared<Operation>>{make, buy}));
    EXPECT_TRUE(group->generated_period_effective_operation_map);
    ASSERT_EQ(group->period_effective_operation_map.size(), 1u);  // no periods: one open entry
  }
  EXPECT_EQ(make->lock()->parent_operation.lock().alternate(), alternate);
  EXPECT_EQ(buy->lock()->parent_operation.lock().alternate(), alternate);

  // Every generation builds a fresh group, and the producers follow it.
  SKU::generate_top_producing_operation(handle);
  // The old group is still held through alternate, so a new group cannot reuse its address and the
  // comparison of handles is reliable.
  const Shared<AlternateOperation> regenerated = top().alternate();
  EXPECT_NE(regenerated, alternate);
  EXPECT_EQ(make->lock()->parent_operation.lock().alternate(), regenerated);

  // Without producers the last result stays.
  handle->lock()->producing_operations.clear();
  SKU::generate_top_producing_operation(handle);
  EXPECT_EQ(top().alternate(), regenerated);
}

TEST(SkuTopProducerTest, NamesakeProducersJoinTheGroupOnceButAllGetTheParent) {
  const std::string scenario = test_scenario();
  const Shared<Operation> make = make_operation("make", scenario);
  const Shared<Operation> namesake = make_operation("make", scenario + ".other");
  const Shared<Operation> buy = make_operation("buy", scenario);
  const Shared<SKU> handle = SKU::new_with_scenario("P@L", scenario);
  // Goes around add_producing_operation, which would refuse the second "make". Generation has to
  // cope with the list as it stands: make, namesake, buy, make.
  for (const Shared<Operation>& producer : {make, namesake, buy, make}) {
    handle->lock()->producing_operations.push_back(producer);  // written directly
  }

  SKU::generate_top_producing_operation(handle);
  const Shared<AlternateOperation> alternate = handle->lock()->top_producing_operation.alternate();
  ASSERT_NE(alternate, nullptr);
  EXPECT_EQ(alternate->lock()->alternates, (std::vector<Shared<Operation>>{make, buy}));
  // The namesake is left out of the group's alternates, yet its parent is still set. Parents are
  // given to each entry of the producer list, not just to those that joined the group.
  for (const Shared<Operation>& producer : {make, namesake, buy}) {
    EXPECT_EQ(producer->lock()->parent_operation.lock().alternate(), alternate);
  }
}

TEST(SkuOnHandTest, EveryReceiptIsRecordedAndOnlyRealQuantitiesAreBooked) {
  const std::string scenario = test_scenario();
  const Shared<SKU> handle = SKU::new_with_scenario("P@L", scenario);
  struct Receipt {
    Date date;
    double quantity;
  };
  // The dates are out of order on purpose: the receipts must keep the order of the calls, while
  // the profile is keyed by date. On January 5 the profile must hold exactly 2.5; booking the 1e-7
  // as well would make it 2.5000001.
  const Receipt receipts[] = {
      {day(2024, 1, 5), 0.0},
      {day(2024, 1, 3), 10.0},
      {day(2024, 1, 5), 1e-7},  // within tolerance: recorded, not booked
      {day(2024, 1, 5), 2.5},
  };
  for (const Receipt& r : receipts) SKU::add_on_hand(handle, r.date, r.quantity);

  auto sku = handle->lock();
  EXPECT_EQ(as_map(sku->inventory_profile.profile()),
            (std::map<Date, double>{{day(2024, 1, 3), 10.0}, {day(2024, 1, 5), 2.5}}));
  ASSERT_TRUE(sku->on_hand_flows.has_value());
  const Shared<Flow> produce = sku->on_hand_flows->produce_flow;
  {
    auto flow = produce->lock();
    EXPECT_FALSE(flow->is_consume_flow);
    EXPECT_EQ(flow->quantity_per, 1.0);
    EXPECT_EQ(flow->sku.lock(), handle);
  }
  // An ASSERT because the loop indexes in_flows up to the number of receipts. The zero receipt and
  // the tiny one count here, although neither reached the profile.
  ASSERT_EQ(sku->on_hand_flows->in_flows.size(), std::size(receipts));
  for (size_t i = 0; i < std::size(receipts); ++i) {
    const FlowPlan& plan = sku->on_hand_flows->in_flows[i];
    EXPECT_EQ(plan.flow, produce);
    EXPECT_EQ(plan.date, receipts[i].date);
    EXPECT_EQ(plan.quantity, receipts[i].quantity);
  }
}

TEST(SkuOnHandTest, OnHandFlowsRecordWithoutBooking) {
  const Shared<SKU> handle = SKU::new_with_scenario("P@L", test_scenario());
  // This call has to come first: a new SKU has no on-hand record, and the first receipt creates
  // it. The direct call below would otherwise dereference an empty optional.
  SKU::add_on_hand(handle, day(2024, 2, 1), 4.0);
  auto sku = handle->lock();
  // Adds to the record only. The profile keeps its single entry from February, so code that wants
  // stock to count for planning has to go through SKU::add_on_hand.
  sku->on_hand_flows->add_on_hand(day(2024, 3, 1), 6.0);

  ASSERT_EQ(sku->on_hand_flows->in_flows.size(), 2u);
  EXPECT_EQ(sku->on_hand_flows->in_flows.back().date, day(2024, 3, 1));
  EXPECT_EQ(sku->on_hand_flows->in_flows.back().quantity, 6.0);
  EXPECT_EQ(as_map(sku->inventory_profile.profile()),
            (std::map<Date, double>{{day(2024, 2, 1), 4.0}}));
}

// Runs in a child process: a poisoned registry stays poisoned for good.
[[noreturn]] void check_poisoned_sku_registry() {
  // Everything the checks rely on is set up before the table is poisoned, because making a SKU is
  // fatal afterwards. The stock on "elsewhere" is there for the last check, which needs something
  // that clearing could have removed.
  SKU::new_with_scenario("P@L", "poisoned");
  const Shared<SKU> elsewhere = SKU::new_with_scenario("P@L", "elsewhere");
  SKU::add_on_hand(elsewhere, day(2024, 2, 1), 4.0);
  model_test::poison(network_for("poisoned")->skus);
  model_test::ChildFindings findings;
  findings.expect("new", fatal_text_of([] { SKU::new_with_scenario("P@L", "poisoned"); }),
                  "Failed to acquire read lock");
  findings.expect("products at location", fatal_text_of([] {
                    SKU::get_products_at_location_with_scenario("L", "poisoned");
                  }),
                  "Failed to acquire read lock");
  findings.expect("locations for product", fatal_text_of([] {
                    SKU::get_locations_for_product_with_scenario("P", "poisoned");
                  }),
                  "Failed to acquire read lock");
  findings.expect("create", fatal_text_of([] { SKU::create_with_scenario("P", "L", "poisoned"); }),
                  "Failed to acquire read lock");
  // "P@L" was registered above, so "absent" means that the lookup gives up on a poisoned table
  // instead of failing. Fetching and listing answer with nothing, whereas creating and the two
  // listings by product or location are fatal.
  findings.expect("fetch",
                  SKU::fetch_with_scenario("P@L", "poisoned") == nullptr ? "absent" : "found",
                  "absent");
  findings.expect(
      "list", SKU::get_all_skus_with_scenario("poisoned").empty() ? "empty" : "not empty", "empty");
  // One flag for the kind: every scenario's SKU table is poisoned, with a network or not.
  findings.expect("new elsewhere",
                  fatal_text_of([] { SKU::new_with_scenario("P@L", "elsewhere"); }),
                  "Failed to acquire read lock");
  findings.expect("fetch elsewhere",
                  SKU::fetch_with_scenario("P@L", "elsewhere") == nullptr ? "absent" : "found",
                  "absent");
  findings.expect("list elsewhere",
                  SKU::get_all_skus_with_scenario("elsewhere").empty() ? "empty" : "not empty",
                  "empty");
  findings.expect("products without a network", fatal_text_of([] {
                    SKU::get_products_at_location_with_scenario("L", "never.made");
                  }),
                  "Failed to acquire read lock");
  // Reading answers false and does not call back. A scenario without a network reads as an empty
  // table in a healthy process, so the refusal comes from the poisoning alone.
  findings.expect(
      "read without a network",
      SKU::read_table_with_scenario("never.made", [](const SKU::Rows&) {}) ? "read" : "refused",
      "refused");
  // Deletion's SKU step leaves a poisoned table alone.
  SKU::clear_repository_for_scenario("elsewhere");
  findings.expect("cleared stock",
                  elsewhere->lock()->inventory_profile.profile().empty() ? "gone" : "kept", "kept");
  // Ends the process with the collected outcome. The function is declared noreturn, so control
  // must not come back from this call.
  findings.exit();
}

TEST(SkuPoisonedRegistryDeathTest, LookupsAnswerNothingAndEverythingElseIsFatal) {
  // In this style the child starts the test binary afresh and runs only this test, instead of
  // continuing from a fork of a process that may have started threads. It also keeps the poisoning
  // out of the parent, where it would fail other tests that use SKUs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_poisoned_sku_registry(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace supply
