// The scenarios' networks and the scenario registry are process-wide and every test in this
// binary shares them, so each test works under scenario ids of its own.

#include <algorithm>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "models/location.h"
#include "models/location_group.h"
#include "models/network.h"
#include "models/product.h"
#include "models/scenario.h"

namespace supply {
namespace {

// The tests fix how products, locations, scenarios and their networks are created, found, listed
// and removed. Creating an object returns a shared handle, and creating it again under the same
// key returns the same handle, so comparing handles tells whether two calls reached one object;
// fields are read and changed through lock(). Creation also gives the object a row number in its
// scenario's network, while lookups and listings create nothing. Clearing and deletion then change
// what lookups return: locations go, products outlive their scenario, and a handle held by the
// caller stays usable.
std::string id_of(const Shared<Product>& product) {
  return product->lock()->id;
}
// Gives the plain id, without the category that the lookup key of an external location carries.
// The lock lasts only for the return expression, and returning by value leaves no reference to
// locked data.
std::string id_of(const Shared<Location>& location) {
  return location->lock()->id;
}
LocationCategory category_of(const Shared<Location>& location) {
  return location->lock()->category;
}

// An object is identified by scenario and id together: the same id in the same scenario gives the
// same handle, and in another scenario a separate object with the same id.
TEST(ProductTest, GetOrCreateKeepsOneHandlePerScenario) {
  const Shared<Product> first = Product::new_with_scenario("P1", "product.one_handle.a");
  const Shared<Product> again = Product::new_with_scenario("P1", "product.one_handle.a");
  const Shared<Product> other = Product::new_with_scenario("P1", "product.one_handle.b");
  // These checks end the test on a null handle, because the lines below dereference both.
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(id_of(first), "P1");
  EXPECT_EQ(id_of(other), "P1");

  // A change through one handle is seen through the other, and not in the other scenario.
  first->lock()->uom = "EA";
  EXPECT_EQ(again->lock()->uom, "EA");
  EXPECT_EQ(other->lock()->uom, "");

  EXPECT_EQ(Product::fetch_with_scenario("P1", "product.one_handle.a"), first);
  EXPECT_EQ(Product::fetch_with_scenario("P1", "product.one_handle.b"), other);
  EXPECT_EQ(Product::get_all_products_with_scenario("product.one_handle.a"),
            std::vector<Shared<Product>>{first});
}

TEST(ProductTest, FetchAndListOfUnknownNamesGiveNothing) {
  const Shared<Product> known = Product::new_with_scenario("P1", "product.unknown.used");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(Product::fetch_with_scenario("P2", "product.unknown.used"), nullptr);
  // Ids are case-sensitive: "p1" does not find "P1".
  EXPECT_EQ(Product::fetch_with_scenario("p1", "product.unknown.used"), nullptr);
  EXPECT_EQ(Product::fetch_with_scenario("P1", "product.unknown.never_used"), nullptr);
  EXPECT_TRUE(Product::get_all_products_with_scenario("product.unknown.never_used").empty());
  // Looking did not create the scenario or the product.
  EXPECT_EQ(Product::fetch_with_scenario("P2", "product.unknown.used"), nullptr);
  EXPECT_TRUE(Product::get_all_products_with_scenario("product.unknown.never_used").empty());
}

TEST(ProductTest, ListsEveryProductOfTheScenario) {
  // P1 is created twice and must still be listed once.
  const std::vector<std::string> ids = {"P1", "P2", "P3", "P1"};
  for (const std::string& id : ids) Product::new_with_scenario(id, "product.list");
  std::vector<std::string> listed;
  for (const Shared<Product>& product : Product::get_all_products_with_scenario("product.list")) {
    listed.push_back(id_of(product));
  }
  // Sorting keeps this test about which products are listed; their order is checked in the network
  // tests.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"P1", "P2", "P3"}));
}

TEST(ProductTest, ConcurrentGetOrCreateMakesOneProduct) {
  constexpr int kThreads = 8;
  // The vector has its full size before any thread starts, so each thread writes to a slot of its
  // own and nothing is resized or shared between writers.
  std::vector<Shared<Product>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // No thread passes the latch until all eight have arrived, which makes the creation calls
      // overlap as far as possible. Otherwise the first thread could finish before the last one
      // starts.
      start.arrive_and_wait();
      results[i] = Product::new_with_scenario("P", "product.concurrent");
    });
  }
  // Joining first makes the threads' writes visible here, so the results can be read without a
  // lock.
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(results[0], nullptr);
  for (const Shared<Product>& result : results) EXPECT_EQ(result, results[0]);
  // Equal handles alone would not rule out a second product left in the registry by a lost race,
  // so the listing is counted too.
  EXPECT_EQ(Product::get_all_products_with_scenario("product.concurrent").size(), 1u);
}

TEST(ModelIdTest, EmptyIdsAreFatalAndRegisterNothing) {
  // Pairs a creation that must throw with a count of the same kind of object in the same scenario,
  // so one loop can check products and locations alike.
  struct Case {
    std::string_view name;
    std::string_view scenario;
    std::function<void()> create;
    std::function<size_t()> count;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"product", "empty_id.product", [] { Product::new_with_scenario("", "empty_id.product"); },
       [] { return Product::get_all_products_with_scenario("empty_id.product").size(); },
       "Product ID cannot be empty"},
      {"internal location", "empty_id.internal",
       [] { Location::new_with_category("", LocationCategory::Internal, "empty_id.internal"); },
       [] { return Location::get_all_locations_with_scenario("empty_id.internal").size(); },
       "Location ID cannot be empty"},
      {"customer location", "empty_id.customer",
       [] { Location::new_with_category("", LocationCategory::Customer, "empty_id.customer"); },
       [] { return Location::get_all_locations_with_scenario("empty_id.customer").size(); },
       "Location ID cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count is compared with its earlier value rather than with zero, so the check holds
    // whatever the scenario already contains.
    const size_t before = c.count();
    try {
      c.create();
      // Reached only when the creation returned normally. An exception of another type is not
      // caught here and fails the test through GoogleTest.
      ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& error) {
      // EXPECT_STREQ needs a terminated C string, which a string_view does not promise, so the
      // expected text is copied into a string first.
      EXPECT_STREQ(error.what(), std::string(c.message).c_str());
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(c.count(), before);
  }
  // The failure left the registries usable.
  EXPECT_NE(Product::new_with_scenario("P", "empty_id.product"), nullptr);
  EXPECT_NE(Location::new_with_category("L", LocationCategory::Internal, "empty_id.internal"),
            nullptr);
}

TEST(LocationTest, KeysCarryTheCategoryOfExternalLocations) {
  struct Case {
    std::string_view id;
    LocationCategory category;
    std::string_view key;
  };
  // An internal location's key is its bare id; the others add "#" and the category name. The last
  // case shows that keys are not unique: internal "A#Customer" and customer "A" give the same key,
  // and a later test follows what happens then.
  const std::vector<Case> cases = {
      {"A", LocationCategory::Internal, "A"},
      {"A", LocationCategory::Customer, "A#Customer"},
      {"A", LocationCategory::Vendor, "A#Vendor"},
      {"DC 1", LocationCategory::Vendor, "DC 1#Vendor"},
      {"A#Customer", LocationCategory::Internal, "A#Customer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Location::create_key(c.id, c.category), c.key) << c.id;
  }
  EXPECT_EQ(to_string(LocationCategory::Customer), "Customer");
  EXPECT_EQ(to_string(LocationCategory::Vendor), "Vendor");
  // Internal has a name of its own although keys leave it out.
  EXPECT_EQ(to_string(LocationCategory::Internal), "Internal");
}

TEST(LocationTest, SameIdInDifferentCategoriesIsDifferentLocations) {
  constexpr std::string_view kScenario = "location.categories";
  const Shared<Location> internal =
      Location::new_with_category("A", LocationCategory::Internal, kScenario);
  const Shared<Location> customer =
      Location::new_with_category("A", LocationCategory::Customer, kScenario);
  const Shared<Location> vendor =
      Location::new_with_category("A", LocationCategory::Vendor, kScenario);
  ASSERT_NE(internal, nullptr);
  ASSERT_NE(customer, nullptr);
  ASSERT_NE(vendor, nullptr);
  EXPECT_NE(internal, customer);
  EXPECT_NE(internal, vendor);
  EXPECT_NE(customer, vendor);

  // All three keep the plain id; the key tells them apart.
  EXPECT_EQ(id_of(internal), "A");
  EXPECT_EQ(id_of(customer), "A");
  EXPECT_EQ(id_of(vendor), "A");
  EXPECT_EQ(category_of(internal), LocationCategory::Internal);
  EXPECT_EQ(category_of(customer), LocationCategory::Customer);
  EXPECT_EQ(category_of(vendor), LocationCategory::Vendor);

  EXPECT_EQ(Location::fetch_with_scenario("A", kScenario), internal);
  EXPECT_EQ(Location::fetch_with_scenario("A#Customer", kScenario), customer);
  EXPECT_EQ(Location::fetch_with_scenario("A#Vendor", kScenario), vendor);
  // The internal category is not spelled out in keys, so naming it finds nothing.
  EXPECT_EQ(Location::fetch_with_scenario("A#Internal", kScenario), nullptr);
  // Creating with an existing id and category returns the registered location, so the count below
  // stays at three.
  EXPECT_EQ(Location::new_with_category("A", LocationCategory::Customer, kScenario), customer);
  EXPECT_EQ(Location::get_all_locations_with_scenario(kScenario).size(), 3u);
}

TEST(LocationTest, FetchFindsOnlyTheInternalLocationUnderItsId) {
  constexpr std::string_view kScenario = "location.customer_only";
  const Shared<Location> customer =
      Location::new_with_category("A", LocationCategory::Customer, kScenario);
  ASSERT_NE(customer, nullptr);
  // The lookup takes the text as a complete key and does not go on to try the other categories.
  EXPECT_EQ(Location::fetch_with_scenario("A", kScenario), nullptr);
  EXPECT_EQ(Location::fetch_with_scenario("A#Customer", kScenario), customer);
}

TEST(LocationTest, InternalIdEqualToAnExternalKeyFindsTheExternalLocation) {
  constexpr std::string_view kScenario = "location.key_clash";
  const Shared<Location> customer =
      Location::new_with_category("A", LocationCategory::Customer, kScenario);
  // Both calls come to the key "A#Customer", so this one creates nothing and returns the customer
  // location made above.
  const Shared<Location> clash =
      Location::new_with_category("A#Customer", LocationCategory::Internal, kScenario);
  EXPECT_EQ(clash, customer);
  // The requested category and id are dropped when the key exists. A caller asking for an internal
  // "A#Customer" gets a customer location with id "A".
  EXPECT_EQ(category_of(clash), LocationCategory::Customer);
  EXPECT_EQ(id_of(clash), "A");
  EXPECT_EQ(Location::get_all_locations_with_scenario(kScenario).size(), 1u);
}

TEST(LocationTest, FetchAndListOfUnknownNamesGiveNothing) {
  Location::new_with_category("A", LocationCategory::Internal, "location.unknown.used");
  EXPECT_EQ(Location::fetch_with_scenario("B", "location.unknown.used"), nullptr);
  EXPECT_EQ(Location::fetch_with_scenario("A", "location.unknown.never_used"), nullptr);
  EXPECT_TRUE(Location::get_all_locations_with_scenario("location.unknown.never_used").empty());
  // Clearing a scenario that never existed is harmless.
  Location::clear_repository_for_scenario("location.unknown.never_cleared");
  EXPECT_TRUE(Location::get_all_locations_with_scenario("location.unknown.never_cleared").empty());
}

TEST(LocationTest, ClearingEmptiesOnlyThatScenario) {
  constexpr std::string_view kCleared = "location.clear.cleared";
  constexpr std::string_view kKept = "location.clear.kept";
  // The same id is used in both scenarios, so a clear that went by id alone would also remove the
  // kept one.
  const Shared<Location> held =
      Location::new_with_category("A", LocationCategory::Internal, kCleared);
  // An external location is included so that the clear is checked for keys with a category as
  // well.
  Location::new_with_category("B", LocationCategory::Vendor, kCleared);
  const Shared<Location> kept = Location::new_with_category("A", LocationCategory::Internal, kKept);

  Location::clear_repository_for_scenario(kCleared);

  EXPECT_TRUE(Location::get_all_locations_with_scenario(kCleared).empty());
  EXPECT_EQ(Location::fetch_with_scenario("A", kCleared), nullptr);
  EXPECT_EQ(Location::fetch_with_scenario("B#Vendor", kCleared), nullptr);
  EXPECT_EQ(Location::fetch_with_scenario("A", kKept), kept);
  EXPECT_EQ(Location::get_all_locations_with_scenario(kKept).size(), 1u);

  // A handle held across the clear still works, but is no longer the registered one.
  held->lock()->producing_locations.push_back(kept);
  EXPECT_EQ(id_of(held), "A");
  EXPECT_EQ(held->lock()->producing_locations.size(), 1u);
  const Shared<Location> recreated =
      Location::new_with_category("A", LocationCategory::Internal, kCleared);
  // The old location is still held and therefore alive, so its address cannot have been reused.
  // Different handles really mean a new object.
  EXPECT_NE(recreated, held);
  // What was added through the old handle after the clear must not show up in the new location.
  EXPECT_TRUE(recreated->lock()->producing_locations.empty());
  EXPECT_EQ(Location::fetch_with_scenario("A", kCleared), recreated);
}

// The first clear runs on whatever the repository holds, the second surely on an empty one;
// neither may throw, and both leave a count of zero.
TEST(LocationGroupTest, ClearRepositoryLeavesItEmpty) {
  EXPECT_NO_THROW(LocationGroup::clear_repository());
  EXPECT_EQ(LocationGroup::count(), 0u);
  EXPECT_NO_THROW(LocationGroup::clear_repository());
  EXPECT_EQ(LocationGroup::count(), 0u);
}

TEST(ScenarioTest, BaseExistsFromTheStart) {
  const Shared<Scenario> base = Scenario::fetch("Base");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Scenario::fetch(kBaseScenario), base);
  {
    // The inner block gives up the lock on Base before the listing below, which reports on that
    // same scenario. A listing that locks it would otherwise wait for this thread.
    auto scenario = base->lock();
    EXPECT_EQ(scenario->id, "Base");
    EXPECT_EQ(scenario->description, "Base Scenario");
    EXPECT_EQ(scenario->state, ScenarioState::Active);
    EXPECT_EQ(scenario->parent_id, std::nullopt);
    EXPECT_EQ(scenario->cloned_from, std::nullopt);
  }
  const std::vector<std::string> lines = Scenario::get_all_scenarios();
  // The line is searched for instead of comparing the whole list, because other tests in the
  // process register scenarios too. A missing parent is written as "None".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Scenario Id: Base, Parent Scenario Id: None"),
            lines.end());
}

TEST(ScenarioTest, UnknownScenarioIsNotFound) {
  EXPECT_EQ(Scenario::fetch("scenario.never_used"), nullptr);
  // Scenario ids are case-sensitive as well.
  EXPECT_EQ(Scenario::fetch("base"), nullptr);
  EXPECT_EQ(Scenario::fetch(""), nullptr);
  // Model objects under an id do not make it a scenario.
  Product::new_with_scenario("P", "scenario.objects_only");
  // Creating the product gives the id a network but no entry in the scenario registry, so the two
  // lookups can answer differently for one id.
  EXPECT_EQ(Scenario::fetch("scenario.objects_only"), nullptr);
}

TEST(NetworkTest, ObjectsKnowTheirRowsInTheirScenariosNetwork) {
  constexpr std::string_view kFirst = "network.rows.first";
  constexpr std::string_view kSecond = "network.rows.second";
  // The ids are out of alphabetical order so that creation order can be told from name order: P2
  // gets row 0, P0 row 1 and P1 row 2.
  const std::vector<std::string> ids = {"P2", "P0", "P1"};
  std::vector<Shared<Product>> made;
  for (const std::string& id : ids) made.push_back(Product::new_with_scenario(id, kFirst));
  for (uint32_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i]->lock()->network_id, ProductId(i)) << ids[i];
    // Asking for an existing product returns it with its old row and uses up no new number.
    EXPECT_EQ(Product::new_with_scenario(ids[i], kFirst)->lock()->network_id, ProductId(i));
  }
  // Rows are listed in id order, which is the order they were made in.
  EXPECT_EQ(Product::get_all_products_with_scenario(kFirst), made);
  // Another scenario numbers its rows from 0.
  EXPECT_EQ(Product::new_with_scenario("P1", kSecond)->lock()->network_id, ProductId(0));

  const Shared<Location> plant =
      Location::new_with_category("L", LocationCategory::Internal, kFirst);
  const Shared<Location> customer =
      Location::new_with_category("L", LocationCategory::Customer, kFirst);
  // Locations are numbered apart from products: the first gets 0 although three products exist.
  // The categories share one sequence, so the customer gets 1.
  EXPECT_EQ(plant->lock()->network_id, LocationId(0));
  EXPECT_EQ(customer->lock()->network_id, LocationId(1));
  EXPECT_EQ(Location::get_all_locations_with_scenario(kFirst),
            (std::vector<Shared<Location>>{plant, customer}));
}

TEST(NetworkTest, LookupsAndListingsMakeNoNetwork) {
  constexpr std::string_view kScenario = "network.lookups_only";
  EXPECT_EQ(Product::fetch_with_scenario("P", kScenario), nullptr);
  EXPECT_TRUE(Product::get_all_products_with_scenario(kScenario).empty());
  EXPECT_EQ(Location::fetch_with_scenario("L", kScenario), nullptr);
  EXPECT_TRUE(Location::get_all_locations_with_scenario(kScenario).empty());
  // Clearing counts as a lookup here: with no network to clear, it must not make one.
  Location::clear_repository_for_scenario(kScenario);
  EXPECT_EQ(find_network(kScenario), nullptr);
  Location::new_with_category("L", LocationCategory::Internal, kScenario);
  // The first creation is what makes the network, which shows that the null result above came from
  // its absence.
  EXPECT_NE(find_network(kScenario), nullptr);
}

TEST(ScenarioTest, DeletionLeavesTheProductsWithTheirIdsAndNothingElse) {
  constexpr std::string_view kScenario = "scenario.deleted_products";
  const Shared<Scenario> scenario = Scenario::new_scenario(kScenario, std::nullopt, "");
  const Shared<Product> a = Product::new_with_scenario("A", kScenario);
  const Shared<Product> b = Product::new_with_scenario("B", kScenario);
  Location::new_with_category("L", LocationCategory::Internal, kScenario);
  // The temporary lock lives until the end of the full expression, so the scenario stays locked
  // while it is being deleted.
  Scenario::delete_scenario(*scenario->lock());

  EXPECT_EQ(Scenario::fetch(kScenario), nullptr);
  // The same handles come back, so the products were kept and not made anew; a handle taken before
  // the deletion still refers to the registered object.
  EXPECT_EQ(Product::fetch_with_scenario("A", kScenario), a);
  EXPECT_EQ(Product::fetch_with_scenario("B", kScenario), b);
  EXPECT_EQ(Product::get_all_products_with_scenario(kScenario),
            (std::vector<Shared<Product>>{a, b}));
  EXPECT_TRUE(Location::get_all_locations_with_scenario(kScenario).empty());
  // The scenario made again under the id goes on from the products it inherits.
  Scenario::new_scenario(kScenario, std::nullopt, "");
  EXPECT_EQ(Product::new_with_scenario("A", kScenario), a);
  // A and B keep rows 0 and 1 through the deletion, so the next product gets 2.
  EXPECT_EQ(Product::new_with_scenario("C", kScenario)->lock()->network_id, ProductId(2));
  // The locations were dropped, so their numbering starts again at 0 in the same network.
  EXPECT_EQ(
      Location::new_with_category("L", LocationCategory::Internal, kScenario)->lock()->network_id,
      LocationId(0));
}

TEST(ScenarioTest, DeletionWithoutProductsLeavesNoNetwork) {
  constexpr std::string_view kScenario = "scenario.deleted_without_products";
  const Shared<Scenario> scenario = Scenario::new_scenario(kScenario, std::nullopt, "");
  Location::new_with_category("L", LocationCategory::Internal, kScenario);
  Scenario::delete_scenario(*scenario->lock());
  // Only products keep a network alive through deletion. Here the scenario had just a location, so
  // the network goes too and a lookup finds none.
  EXPECT_EQ(find_network(kScenario), nullptr);
}

}  // namespace
}  // namespace supply
