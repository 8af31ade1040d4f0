#include "models/sku.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/fatal_error.h"
#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/location.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/periods.h"
#include "models/product.h"
#include "models/scenario.h"
#include "models/sku_lots.h"
#include "models/unique_operations.h"

namespace supply {
namespace {

constexpr std::string_view kUnspecifiedLocation = "UnSpecified";
// What a location key adds to the location id at most: "#Customer".
constexpr size_t kLongestKeySuffix = 9;

struct NameParts {
  std::string_view product_id;
  std::string_view location_id;
};

// The first two "@"-separated pieces of an SKU name; both empty without "@".
NameParts split_name(std::string_view name) {
  const size_t at = name.find('@');
  if (at == std::string_view::npos) return {};
  const std::string_view rest = name.substr(at + 1);
  return {name.substr(0, at), rest.substr(0, rest.find('@'))};
}

// The product and the location that the SKU name names, as far as `links` holds them.
std::pair<Shared<Product>, Shared<Location>> registered_links(std::string_view name,
                                                              Network* links) {
  if (links == nullptr) return {};
  const NameParts parts = split_name(name);
  Shared<Product> product;
  Shared<Location> location;
  if (!parts.product_id.empty()) product = links->products.read()->find(parts.product_id);
  if (!parts.location_id.empty()) location = links->locations.read()->find(parts.location_id);
  return {std::move(product), std::move(location)};
}

// A new SKU, in no table yet, with those links; `parts` are its product and location ids, the
// parts of `name` (SKU::set_id_parts).
Shared<SKU> make_linked(std::string name, NameParts parts, const ScenarioName& scenario_id,
                        Shared<Product> product, Shared<Location> location, Slab* slab) {
  // Filled in place: nobody else holds it yet.
  Shared<SKU> sku = make_shared_locked_in<SKU>(slab);
  auto made = sku->lock();
  made->name = std::move(name);
  made->set_id_parts(parts.product_id, parts.location_id);
  made->product = std::move(product);
  made->location = std::move(location);
  made->scenario_id = scenario_id;
  return sku;
}

// The name of the SKU of a product id and a location id of that kind: the product id, "@" and
// the location's key.
std::string sku_name(std::string_view product_id, std::string_view location_id,
                     LocationCategory category) {
  std::string name;
  name.reserve(product_id.size() + 1 + location_id.size() + kLongestKeySuffix);
  name += product_id;
  name += '@';
  Location::append_key(name, location_id, category);
  return name;
}

// The network's SKU table held for writing, refused (fatal) while SKUs are poisoned.
auto held_skus(Network& network) {
  if (network.skus.poisoned()) fatal(fatal_text::kReadLock);
  return network.skus.write();
}

// Get-or-create of the SKU named `name` in `skus`, the table of a network held for adding; true
// when made, linked to the product and the location given. The lookup and the registration are
// one: the links are the ones given, so a new SKU is built with them rather than looking them up
// again. `parts` are the product and location ids.
std::pair<Shared<SKU>, bool> find_or_make(SKU::Rows& skus, Network& network, std::string name,
                                          NameParts parts, Shared<Product>& product,
                                          Shared<Location>& location) {
  const size_t code = HashedName::of(name).code;
  if (Shared<SKU> found = skus.find(HashedName{name, code})) return {std::move(found), false};
  Shared<SKU> made = make_linked(std::move(name), parts, network.scenario_id, std::move(product),
                                 std::move(location), &network.slabs.skus);
  // Nobody else holds it yet. The table keeps its own copy of the name, read from the SKU's.
  auto locked = made->lock();
  locked->network_id = skus.next_id();
  skus.add(HashedName{locked->name, code}, made);
  return {std::move(made), true};
}

// An SKU that existed is linked to the product and the location given, its id parts those of the
// name it was found under.
void relink(const Shared<SKU>& sku, NameParts parts, Shared<Product> product,
            Shared<Location> location) {
  auto locked = sku->lock();
  locked->set_id_parts(parts.product_id, parts.location_id);
  locked->product = std::move(product);
  locked->location = std::move(location);
}

// find_or_make under its own hold of the SKU table, an SKU that existed linked after the hold.
Shared<SKU> register_linked(Network& network, std::string name, NameParts parts,
                            Shared<Product> product, Shared<Location> location) {
  std::pair<Shared<SKU>, bool> found;
  {
    auto skus = held_skus(network);
    if (!skus) fatal(fatal_text::kWriteLock);
    found = find_or_make(*skus, network, std::move(name), parts, product, location);
  }
  if (!found.second) relink(found.first, parts, std::move(product), std::move(location));
  return std::move(found.first);
}

Shared<SKU> create_linked(std::string_view product_id, std::string_view location_id,
                          LocationCategory category, std::string_view scenario_id) {
  // Both ids are checked before anything is created, so a refused call leaves no product.
  if (product_id.empty()) fatal(fatal_text::kProductIdEmpty);
  if (location_id.empty()) fatal(fatal_text::kLocationIdEmpty);
  const NetworkAccess network(scenario_id, NetworkUse::Add);
  // The name is made once; the location's key is the part after "@".
  std::string name = sku_name(product_id, location_id, category);
  const std::string_view key = std::string_view(name).substr(product_id.size() + 1);
  Shared<Product> product = Product::new_in_network(*network, product_id);
  Shared<Location> location = Location::new_in_network(*network, location_id, category, key);
  return register_linked(*network, std::move(name), {product_id, location_id}, std::move(product),
                         std::move(location));
}

std::vector<Shared<SKU>> all_skus_or_fatal(std::string_view scenario_id) {
  std::vector<Shared<SKU>> rows;
  const bool read = SKU::read_table_with_scenario(
      scenario_id, [&](const SKU::Rows& skus) { rows = skus.rows_in_index_order(); });
  if (!read) fatal(fatal_text::kReadLock);
  return rows;
}

// The links of an SKU, copied under its lock so that the product and the location are locked
// after it is released.
std::pair<Shared<Product>, Shared<Location>> links_of(const Shared<SKU>& sku) {
  auto locked = sku->lock();
  return {locked->product, locked->location};
}

std::vector<std::string> sorted_unique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

}  // namespace

Shared<SKU> SKU::new_with_scenario(std::string_view name, std::string_view scenario_id) {
  if (name.empty()) fatal(fatal_text::kSkuNameEmpty);
  const NetworkAccess network(scenario_id, NetworkUse::Add);
  const HashedName hashed = HashedName::of(name);
  {
    auto skus = network->skus.read();
    if (!skus) fatal(fatal_text::kReadLock);
    if (Shared<SKU> found = skus->find(hashed)) return found;
  }
  // The links are looked up before the SKU table is held: the lookups take their own locks.
  auto [product, location] = registered_links(name, &*network);
  auto skus = network->skus.write();
  if (!skus) fatal(fatal_text::kWriteLock);
  // Another caller may have registered the name since the lookup: the first one stays.
  if (Shared<SKU> found = skus->find(hashed)) return found;
  Shared<SKU> sku = make_linked(std::string(name), split_name(name), scenario_id,
                                std::move(product), std::move(location), &network->slabs.skus);
  sku->lock()->network_id = skus->next_id();  // nobody else holds it yet
  skus->add(hashed, sku);
  return sku;
}

Shared<SKU> SKU::make_unregistered(std::string name, const ScenarioName& scenario_id,
                                   Network* links, Slab* slab) {
  auto [product, location] = registered_links(name, links);
  const NameParts parts = split_name(name);
  return make_linked(std::move(name), parts, scenario_id, std::move(product), std::move(location),
                     slab);
}

Shared<SKU> SKU::create_with_scenario(std::string_view product_id, std::string_view location_id,
                                      std::string_view scenario_id) {
  return create_linked(product_id, location_id, LocationCategory::Internal, scenario_id);
}

Shared<SKU> SKU::create_customer_sku_with_scenario(std::string_view product_id,
                                                   std::string_view location_id,
                                                   std::string_view scenario_id) {
  return create_linked(product_id, location_id, LocationCategory::Customer, scenario_id);
}

Shared<SKU> SKU::create_vendor_sku_with_scenario(std::string_view product_id,
                                                 std::string_view location_id,
                                                 std::string_view scenario_id) {
  return create_linked(product_id, location_id, LocationCategory::Vendor, scenario_id);
}

Shared<SKU> SKU::create_in_network(Network& network, std::string_view product_id,
                                   std::string_view location_id, LocationCategory category,
                                   Shared<Product> product, Shared<Location> location) {
  InNetwork wanted[] = {{.product_id = product_id,
                         .location_id = location_id,
                         .category = category,
                         .product = std::move(product),
                         .location = std::move(location)}};
  Shared<SKU> made[1];
  create_in_network(network, wanted, made);
  return std::move(made[0]);
}

void SKU::create_in_network(Network& network, std::span<InNetwork> wanted,
                            std::span<Shared<SKU>> made) {
  auto skus = held_skus(network);
  if (!skus) fatal(fatal_text::kWriteLock);
  for (size_t index = 0; index < wanted.size(); ++index) {
    InNetwork& sku = wanted[index];
    const NameParts parts{sku.product_id, sku.location_id};
    auto [row, added] =
        find_or_make(*skus, network, sku_name(sku.product_id, sku.location_id, sku.category), parts,
                     sku.product, sku.location);
    // Linked under the hold: the links are the network's own, which the caller holds.
    if (!added) relink(row, parts, std::move(sku.product), std::move(sku.location));
    made[index] = std::move(row);
  }
}

Shared<SKU> SKU::from_name(std::string_view name) {
  if (name.find('@') == std::string_view::npos) {
    return create_with_scenario(name, kUnspecifiedLocation, kBaseScenario);
  }
  const NameParts parts = split_name(name);
  return create_with_scenario(parts.product_id, parts.location_id, kBaseScenario);
}

bool SKU::read_table_with_scenario(std::string_view scenario_id,
                                   const std::function<void(const Rows&)>& read) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) {
    // A lookup makes no network; the flag answers for the table it would have.
    if (Network::skus_poisoned.load()) return false;
    static const Rows kNone;
    read(kNone);
    return true;
  }
  auto skus = network->skus.read();
  if (!skus) return false;
  read(*skus);
  return true;
}

Shared<SKU> SKU::fetch_with_scenario(std::string_view name, std::string_view scenario_id) {
  Shared<SKU> found;
  read_table_with_scenario(scenario_id, [&](const Rows& skus) { found = skus.find(name); });
  return found;
}

std::vector<Shared<SKU>> SKU::get_all_skus_with_scenario(std::string_view scenario_id) {
  std::vector<Shared<SKU>> rows;
  read_table_with_scenario(scenario_id,
                           [&](const Rows& skus) { rows = skus.rows_in_index_order(); });
  return rows;
}

void SKU::clear_repository_for_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Change);
  if (!network) return;
  // SKUs that nothing else holds are freed after the table's lock is released.
  Rows cleared;
  auto skus = network->skus.write();
  if (!skus) return;
  for (const Shared<SKU>& handle : skus->rows()) {
    auto sku = handle->lock();
    sku->inventory_profile.clear();
    sku->demand_plans.clear();
  }
  std::swap(cleared, *skus);
}

std::vector<std::string> SKU::get_products_at_location_with_scenario(std::string_view location_id,
                                                                     std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  std::vector<std::string> products;
  for (const Shared<SKU>& sku : all_skus_or_fatal(scenario_id)) {
    const auto [product, location] = links_of(sku);
    if (product == nullptr || location == nullptr) continue;
    if (location->lock()->id != location_id) continue;
    products.push_back(product->lock()->id);
  }
  return sorted_unique(std::move(products));
}

std::vector<std::string> SKU::get_locations_for_product_with_scenario(
    std::string_view product_id, std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  std::vector<std::string> locations;
  for (const Shared<SKU>& sku : all_skus_or_fatal(scenario_id)) {
    const auto [product, location] = links_of(sku);
    if (product == nullptr || location == nullptr) continue;
    if (product->lock()->id != product_id) continue;
    locations.push_back(location->lock()->id);
  }
  return sorted_unique(std::move(locations));
}

void SKU::add_on_hand(const Shared<SKU>& sku, Date date, double quantity) {
  const NetworkHold hold(HoldMode::Exclusive, sku->home());
  auto locked = sku->lock();
  locked->inventory_profile.add_inventory(date, quantity);
  if (!locked->on_hand_flows) {
    locked->on_hand_flows = OnHandFlows{
        .produce_flow = make_shared_locked<Flow>(
            Flow{.is_consume_flow = false, .quantity_per = 1.0, .sku = sku}),
    };
  }
  // Recorded even when the profile ignored a negligible quantity.
  locked->on_hand_flows->add_on_hand(date, quantity);
}

void SKU::add_producing_operation(const Shared<SKU>& sku, const Shared<Operation>& operation) {
  const NetworkHold hold(HoldMode::Exclusive, {sku->home(), operation->home()}, Join::Yes);
  const std::string& name = operation->lock()->name;
  (void)append_unless_named(sku, &SKU::producing_operations, operation, name);
}

void SKU::add_consuming_operation(const Shared<SKU>& sku, const Shared<Operation>& operation) {
  const NetworkHold hold(HoldMode::Exclusive, {sku->home(), operation->home()}, Join::Yes);
  const std::string& name = operation->lock()->name;
  (void)append_unless_named(sku, &SKU::consuming_operations, operation, name);
}

void SKU::generate_top_producing_operation(const Shared<SKU>& sku) {
  const NetworkHold hold(HoldMode::Exclusive, sku->home());
  if (const std::optional<OperationVariant> top = make_top_producing_operation(sku)) {
    set_top_producing_operation(sku, *top);
  }
}

std::optional<OperationVariant> SKU::make_top_producing_operation(const Shared<SKU>& sku,
                                                                  Slab* slab) {
  // The SKU and its producers are read in place: the caller holds their network, which guards
  // them all, and nothing changes them while the group is built.
  const auto locked = sku->lock();
  const SkuOperations& producers = locked->producing_operations;
  if (producers.empty()) return std::nullopt;
  if (producers.size() == 1) return OperationVariant::make_basic(producers.front());
  // The group is built before it is shared, so nothing else can hold its lock yet. One
  // alternate per producer name, the first of each.
  AlternateOperation group;
  group.name = locked->name;
  group.alternates.reserve(producers.size());
  for (const Shared<Operation>& producer : producers) {
    const std::string& producer_name = producer->lock()->name;
    const bool named_already = std::any_of(
        group.alternates.begin(), group.alternates.end(),
        [&](const Shared<Operation>& kept) { return kept->lock()->name == producer_name; });
    if (!named_already) group.alternates.push_back(producer);
  }
  group.generate_period_to_effective_operation_map();
  // Carved out of the given slab (a copy's worker), else with the network's other objects
  // (core/slab.h), like the producers it groups.
  return OperationVariant::make_alternate(
      slab != nullptr ? make_shared_locked_in<AlternateOperation>(slab, std::move(group))
                      : make_shared_locked_in_home<AlternateOperation>(std::move(group)));
}

void SKU::set_top_producing_operation(const Shared<SKU>& sku, const OperationVariant& top) {
  auto locked = sku->lock();
  if (top.alternate()) {
    // Every producer points at the new group, a skipped namesake too.
    for (const Shared<Operation>& producer : locked->producing_operations) {
      producer->lock()->parent_operation = top;
    }
  }
  locked->top_producing_operation = top;
}

Shared<SKULotMapping> SKU::create_peggings(const Shared<SKU>& sku) {
  const NetworkHold hold(HoldMode::Exclusive, sku->home());
  // Built before it is shared, so no mapping lock is held while the SKU is locked (an SKU's
  // holder locks its mapping after it).
  SKULotMapping built;
  built.sku = sku;
  auto outcome = built.create_lots();
  if (auto* error = std::get_if<LotMappingError>(&outcome)) fatal(error->debug_text());
  auto mapping = make_shared_locked<SKULotMapping>(std::move(built));
  sku->lock()->lot_mapping = mapping;
  return mapping;
}

void SKU::reset_lot_remaining_quantity_for_all_skus() {
  const NetworkAccess network(kBaseScenario, NetworkUse::Change);
  for (const auto& sku : get_all_skus_with_scenario(kBaseScenario)) {
    auto guard = sku->lock();
    if (!guard->lot_mapping) continue;
    auto mapping = guard->lot_mapping->lock();
    for (auto& lot : mapping->lots) lot.remaining_quantity = lot.original_quantity;
  }
}

Result<void> SKU::process_lot_periods() {
  if (!lot_mapping) return Error{"No lot mapping found for SKU"};
  if (!cost) return Error{"No cost structure found for SKU"};
  auto all = periods::get_all_periods();
  if (!all.ok()) return Error{"Failed to get periods: " + all.error()};
  std::vector<periods::PeriodInfo> sorted = all.value();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.start_date < b.start_date; });
  for (auto& period : cost->periods) period.pegged_inventory = 0.0f;
  auto mapping = lot_mapping->lock();
  for (const auto& lot : mapping->lots) {
    const float x = static_cast<float>(lot.quantity);
    if (!std::isfinite(x)) continue;
    for (size_t i = 0; i < sorted.size(); ++i) {
      const Date end =
          i + 1 < sorted.size() ? sorted[i + 1].start_date.add_days(-1) : sorted[i].end_date;
      if (lot.consumption_date < sorted[i].start_date || lot.production_date > end) continue;
      for (auto& period : cost->periods) {
        if (period.start_date == sorted[i].start_date) {
          period.pegged_inventory += x;
          break;
        }
      }
    }
  }
  return {};
}

std::array<float, 8> SKU::calculate_all_sku_costs(const Shared<SKU>& sku, const MaterialLot& lot,
                                                  Date consumption_date, Date production_date) {
  const float m = cost_table::narrow(lot.quantity);
  auto not_manufacturing = [](const HeldFlowPlan& plan) {
    Shared<Operation> operation = FlowPlan::get_operation(plan);
    return operation && operation->lock()->category != OperationCategory::Manufacturing;
  };
  const float in_quantity = lot.produce_flow && not_manufacturing(*lot.produce_flow) ? m : 0.0f;
  float out_quantity = 0.0f;
  if (lot.consume_flow.kind() == MaterialLotConsumer::Kind::DemandPlan ||
      (lot.consume_flow.kind() == MaterialLotConsumer::Kind::FlowPlan &&
       not_manufacturing(lot.consume_flow.flow_plan()))) {
    out_quantity = m;
  }
  auto locked = sku->lock();
  auto& cost = locked->cost;
  float inbound = 0.0f;
  float outbound = 0.0f;
  float throughput = 0.0f;
  float storage = 0.0f;
  float sourcing = 0.0f;
  if (cost) {
    const SKUCostPeriod* produced = cost_table::period_in_force(*cost, production_date);
    const SKUCostPeriod* consumed = cost_table::period_in_force(*cost, consumption_date);
    if (produced && produced->unit_inbound_cost > 0.0f) {
      inbound = in_quantity * produced->unit_inbound_cost;
    }
    if (consumed && consumed->unit_outbound_cost > 0.0f) {
      outbound = out_quantity * consumed->unit_outbound_cost;
    }
    if (consumed && consumed->unit_sourcing_cost > 0.0f) {
      sourcing = out_quantity * consumed->unit_sourcing_cost;
    }
    const float held_in = in_quantity > 0.0f ? 0.5f * m : 0.0f;
    const float held_out = out_quantity > 0.0f ? 0.5f * m : 0.0f;
    throughput = (produced ? held_in * produced->unit_throughput_cost : 0.0f) +
                 (consumed ? held_out * consumed->unit_throughput_cost : 0.0f);
    const auto& periods = cost->periods;
    for (size_t i = 0; i < periods.size(); ++i) {
      const SKUCostPeriod& period = periods[i];
      Date end = period.start_date;
      for (size_t j = i + 1; j < periods.size(); ++j) {
        if (periods[j].start_date > period.start_date) {
          end = periods[j].start_date.add_days(-1);
          break;
        }
      }
      if (period.pegged_inventory > 0.0f && period.start_date <= consumption_date &&
          end >= production_date) {
        storage += period.storage_cost * m / period.pegged_inventory;
      }
    }
  }
  const float total = inbound + outbound + throughput + storage;
  return {inbound, outbound, throughput, storage, total, sourcing, in_quantity, out_quantity};
}

}  // namespace supply
