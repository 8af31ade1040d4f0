#pragma once
// An SKU: one product held at one location, the node of the network at which material is
// stocked, produced and consumed. Its name is the product id, "@" and the location key (the
// location id, with "#Customer" or "#Vendor" for those kinds). SKUs are registered per
// scenario under their name.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cold_optional.h"
#include "core/date.h"
#include "core/ids.h"
#include "core/locked.h"
#include "core/result.h"
#include "core/scenario_name.h"
#include "core/table.h"
#include "models/cost_structure.h"
#include "models/demand.h"
#include "models/inventory_profile.h"
#include "models/on_hand_flows.h"
#include "models/operation_variant.h"
#include "models/plan_records.h"
#include "models/quantity_date.h"
#include "models/sku_replenshment.h"
#include "models/sku_type.h"

namespace supply {

struct Location;
struct Network;
enum class LocationCategory : uint8_t;
struct Operation;
struct Product;
struct SKU;
struct SKULotMapping;
struct MaterialLot;

struct PlanningPolicy {
  int16_t production_frozen_period = 0;
  int16_t deployment_frozen_period = 0;
  Date goods_receipt_time;
  Date goods_issue_time;
  std::string planning_strategy;
  int16_t past_supply_days = 0;
  int16_t past_demand_days = 0;
  std::string deployment_mode;
  std::string forecast_consumption;
  std::string planning_type;
};

struct DeliveryNetwork {
  int32_t priority = 0;
  Shared<SKU> sku;
};

// What an SKU may be given to steer its planning beyond its links. The model leaves all of it
// unset, so an SKU holds it in one block out of line (SKU::settings), made when first written.
struct SkuSettings {
  std::optional<PlanningPolicy> planning_policy;
  std::vector<DeliveryNetwork> delivery_network;
  std::vector<QuantityDate> min_on_hand;
  std::vector<DaysDate> min_time;
};

// An SKU's producers or its consumers: one or two for most SKUs, so the list takes its room from
// the network's slab (models/plan_records.h) rather than from the heap, and holds no third word.
using SkuOperations = PlanRecords<Shared<Operation>>;

struct SKU {
  std::string name;
  Shared<Product> product;  // null when not registered at creation
  Shared<Location> location;
  InventoryProfile inventory_profile;
  OperationVariant top_producing_operation;
  SkuOperations producing_operations;  // unique by operation name
  SkuOperations consuming_operations;  // unique by operation name
  ColdOptional<OnHandFlows> on_hand_flows;
  // Holds ReplenishmentDriver{} until set or reset.
  ColdDefaultOptional<ReplenishmentDriver> replenishment_driver;
  // Null until the first create_peggings.
  ColdPointer<Shared<SKULotMapping>> lot_mapping;
  SkuDemandPlanList demand_plans;  // copies of its demands' plans, in the order added
  ScenarioName scenario_id;
  SkuId network_id;  // its row in the scenario's network
  SKUType sku_type = SKUType::Simple;
  int8_t level = 0;
  bool most_upstream = false;
  // The product id and the location id are parts of the name: the name starts with the product
  // id and "@", and the location id starts the rest. Both are empty until set.
  uint32_t product_id_length = 0;
  uint32_t location_id_length = 0;
  ColdOptional<SkuSettings> settings;
  ColdOptional<SKUCostStructure> cost;

  // Before the first "@" of the name (when made from a name alone).
  std::string_view product_id() const {
    return std::string_view(name).substr(0, product_id_length);
  }
  // The location part of the name; the plain id, without what a key adds, once created.
  std::string_view location_id() const {
    if (location_id_length == 0) return {};
    return std::string_view(name).substr(product_id_length + 1, location_id_length);
  }
  // Sets the product id and the location id, which must be the parts of the name described
  // above (views of other text are fine).
  void set_id_parts(std::string_view product, std::string_view location) {
    product_id_length = static_cast<uint32_t>(product.size());
    location_id_length = static_cast<uint32_t>(location.size());
  }

  // Get-or-create under the name. A new SKU is linked to the product and the location named
  // by its name only if they are registered already; nothing else is created. Fatal "SKU name
  // cannot be empty" for an empty name.
  static Shared<SKU> new_with_scenario(std::string_view name, std::string_view scenario_id);

  // A new SKU of the name in the scenario, in no table yet: what new_with_scenario registers.
  // It is linked to the product and the location its name names when `links` holds them (to
  // nothing with no network). Carved out of `slab` when one is given (core/slab.h).
  static Shared<SKU> make_unregistered(std::string name, const ScenarioName& scenario_id,
                                       Network* links, Slab* slab = nullptr);

  // Get or create the product, the location of that kind and the SKU, and link them (also on
  // an SKU that existed already). Fatal for an empty product or location id, before anything
  // is created.
  static Shared<SKU> create_with_scenario(std::string_view product_id, std::string_view location_id,
                                          std::string_view scenario_id);
  static Shared<SKU> create_customer_sku_with_scenario(std::string_view product_id,
                                                       std::string_view location_id,
                                                       std::string_view scenario_id);
  static Shared<SKU> create_vendor_sku_with_scenario(std::string_view product_id,
                                                     std::string_view location_id,
                                                     std::string_view scenario_id);

  // What those do once they hold the network and have the product and the location, for many
  // SKUs under one hold of the SKU table: gets or creates, in order, the SKU named by each
  // wanted SKU's ids and category in `network`, which the caller holds for adding, links it to
  // the product and the location given (also when it existed) and puts it in `made` at the same
  // place. They must be the network's product of that id and location of that key, as
  // Product::new_in_network and Location::new_in_network answer them; a caller making many SKUs
  // of a few products and locations looks each of them up once.
  struct InNetwork {
    std::string_view product_id;
    std::string_view location_id;
    LocationCategory category;
    Shared<Product> product;
    Shared<Location> location;
  };
  // The links of each wanted SKU are moved from.
  static void create_in_network(Network& network, std::span<InNetwork> wanted,
                                std::span<Shared<SKU>> made);
  // The same for one SKU, which it answers.
  static Shared<SKU> create_in_network(Network& network, std::string_view product_id,
                                       std::string_view location_id, LocationCategory category,
                                       Shared<Product> product, Shared<Location> location);

  // "P@L" or a bare product id "P" (at location "UnSpecified"), created in "Base" with its
  // product and internal location.
  static Shared<SKU> from_name(std::string_view name);

  static Shared<SKU> fetch_with_scenario(std::string_view name, std::string_view scenario_id);
  static std::vector<Shared<SKU>> get_all_skus_with_scenario(std::string_view scenario_id);

  // Calls `read` with the scenario's SKU table (an empty one when nothing was ever made under
  // the id) under the table's read lock: one lock for the whole read and none per SKU. `read`
  // neither creates nor locks an SKU. False, without a call, when SKU lookups are poisoned.
  using Rows = Table<SKU, SkuId, HashOrderIndex<SkuId>>;
  static bool read_table_with_scenario(std::string_view scenario_id,
                                       const std::function<void(const Rows&)>& read);

  // Deletion's SKU step: stock and demand plans go, every other field and link stays; the
  // scenario's SKU table is emptied. Nothing happens when SKU lookups are poisoned.
  static void clear_repository_for_scenario(std::string_view scenario_id);

  // Ids of the products (locations) linked to the scenario's SKUs at that location id (of that
  // product id), unique and in ascending byte order. Internal, customer and vendor locations of
  // one id all count.
  static std::vector<std::string> get_products_at_location_with_scenario(
      std::string_view location_id, std::string_view scenario_id);
  static std::vector<std::string> get_locations_for_product_with_scenario(
      std::string_view product_id, std::string_view scenario_id);

  // Books on-hand stock at the date and records it as a receipt. Holds the SKU's network.
  static void add_on_hand(const Shared<SKU>& sku, Date date, double quantity);

  // Appends the operation unless one of that name is listed already. Holds both networks; an
  // operation of another scenario links them.
  static void add_producing_operation(const Shared<SKU>& sku, const Shared<Operation>& operation);
  static void add_consuming_operation(const Shared<SKU>& sku, const Shared<Operation>& operation);

  // One producer becomes the top producing operation; several are grouped into a new alternate
  // operation named like the SKU, which becomes every producer's parent; with none, the top
  // producing operation stays as it is. Holds the SKU's network.
  static void generate_top_producing_operation(const Shared<SKU>& sku);
  // The same in two steps, so that many SKUs may take the first at once: what the top producing
  // operation becomes (the one producer, or a new group of them; nothing without producers),
  // read without changing anything; then setting it, and with a group each producer's parent.
  // The SKU's producers must not change in between. The caller holds the SKU's network. A new
  // group is carved out of `slab` when one is given, else with the network's other objects.
  static std::optional<OperationVariant> make_top_producing_operation(const Shared<SKU>& sku,
                                                                      Slab* slab = nullptr);
  static void set_top_producing_operation(const Shared<SKU>& sku, const OperationVariant& top);

  // On a locked SKU: sets the sourcing cost of the first period starting exactly on the date
  // (sorting the periods first). Fails without a cost table or without such a period.
  Result<void> set_sourcing_cost(Date start_date, float unit_sourcing_cost);

  // Builds a new lot mapping, stores it in the SKU and returns it. The caller must not hold
  // the SKU's lock. A build error is fatal and leaves the previous mapping in place.
  static Shared<SKULotMapping> create_peggings(const Shared<SKU>& sku);

  // Restores every lot's remaining quantity to its original quantity, for every "Base" SKU
  // that has a mapping.
  static void reset_lot_remaining_quantity_for_all_skus();

  // The lines of the upstream walk of each lot of the SKU's mapping, in mapping order; then
  // restores the lots of every SKU the walks entered (looked up in the SKU's own scenario).
  // Prints nothing. Fatal for an SKU without a lot mapping.
  static std::vector<std::vector<std::string>> show_upstream_lots(const Shared<SKU>& sku);

  // Logs the lot table of the SKU of that name in the scenario; prints "SKU not found: {}" or
  // "No lot mapping found for SKU: {}" on standard output instead when there is none.
  static void print_local_lots_by_sku_name(std::string_view name, std::string_view scenario_id);

  // On a locked SKU: rewrites the pegged inventory of its cost periods from its lots, each lot
  // counted in every planning period it overlaps. Fails without a mapping, without a cost
  // table or without a period list.
  Result<void> process_lot_periods();

  // The costs of one of the SKU's lots priced at the consumption and production dates:
  // inbound, outbound, throughput, storage, their sum, sourcing, inbound quantity and outbound
  // quantity, all in 32-bit arithmetic. May sort the cost periods. The caller holds the SKU's
  // network for writing.
  static std::array<float, 8> calculate_all_sku_costs(const Shared<SKU>& sku,
                                                      const MaterialLot& lot, Date consumption_date,
                                                      Date production_date);
};

}  // namespace supply
