/*
 * Registers demands per scenario, keeps the plans each one is given, and formats those plans as
 * fixed-width text rows. Creation runs from new_with_scenario through new_in_table to
 * make_unregistered: network access first, then the table's write lock, then the lookup or
 * insertion. The static functions that take a demand handle lock the demand themselves, whereas
 * the member functions work on a demand the caller has locked. Plans are stored without a link to
 * their demand, and with_demand adds it to the copies handed out.
 */
#include "models/demand.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/console.h"
#include "core/number_text.h"
#include "core/text_columns.h"
#include "models/network.h"
#include "models/sku.h"

namespace supply {
namespace {

// The rows and the heading both take their widths from here, so a changed width moves a heading
// together with its values.
constexpr size_t kIdWidth = 20;
constexpr size_t kSkuWidth = 20;
constexpr size_t kRequestDateWidth = 20;
constexpr size_t kRequestQtyWidth = 15;
constexpr size_t kPlanDateWidth = 20;
constexpr size_t kPlanQtyWidth = 15;

// A demand without an SKU gets an empty name. The name is copied while the SKU is locked, so the
// result stays valid after the lock is gone.
std::string sku_name_of(const Shared<SKU>& sku) {
  return sku ? sku->lock()->name : std::string();
}

}  // namespace

Shared<Demand> Demand::new_with_scenario(std::string_view id, double quantity, Date request_date,
                                         uint16_t max_lateness, Shared<SKU> sku,
                                         std::string_view scenario_id) {
  // A demand for an SKU of another scenario links the two networks.
  const NetworkAccess network(scenario_id, NetworkUse::Add, {sku ? sku->home() : nullptr});
  // The lookup and the registration share one hold of the table's write lock, so no other
  // caller can register the id in between.
  auto demands = network->demands.write();
  // A poisoned table counts as not holding the id, and the new demand is handed out
  // unregistered.
  if (!demands) return make_unregistered(id, quantity, request_date, max_lateness, std::move(sku));
  return new_in_table(*demands, network->slabs.demands, id, quantity, request_date, max_lateness,
                      std::move(sku));
}

Shared<Demand> Demand::new_in_table(DemandTable& demands, Slab& slab, std::string_view id,
                                    double quantity, Date request_date, uint16_t max_lateness,
                                    Shared<SKU> sku) {
  // Hashed once, for both the lookup and the insertion.
  const HashedName hashed = HashedName::of(id);
  if (Shared<Demand> found = demands.find(hashed)) return found;
  Shared<Demand> created =
      make_unregistered(id, quantity, request_date, max_lateness, std::move(sku), &slab);
  // The row id is taken just before the demand is added, under the caller's hold of the table, so
  // no other insertion can come between the two.
  created->lock()->network_id = demands.next_id();  // nobody else holds it yet
  demands.add(hashed, created);
  return created;
}

Shared<Demand> Demand::make_unregistered(std::string_view id, double quantity, Date request_date,
                                         uint16_t max_lateness, Shared<SKU> sku, Slab* slab) {
  // Filled in place: nobody else holds it yet.
  Shared<Demand> made = make_shared_locked_in<Demand>(slab);
  // Unlocks on return, which lets new_in_table lock the demand again to set its network_id.
  auto fresh = made->lock();
  fresh->id = id;
  fresh->quantity = quantity;
  fresh->request_date = request_date;
  fresh->max_lateness = max_lateness;
  fresh->sku = std::move(sku);
  return made;
}

std::vector<Shared<Demand>> Demand::get_all_demands_with_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return {};
  auto demands = network->demands.read();
  if (!demands) return {};
  return demands->rows_in_index_order();
}

void Demand::clear_repository_for_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Change);
  if (!network) return;
  DemandTable removed;
  {
    auto demands = network->demands.write();
    if (!demands) return;
    // Takes all the rows out in one step, so the table's lock is not held while plans are cleared.
    // `removed` is declared after `network`, so it gives up its demands while the network is still
    // held.
    std::swap(removed, *demands);
  }
  // A demand still held elsewhere (by Python) is left without plans. The demands are locked
  // after the table's lock is released, and `removed` keeps each one alive while its plans go.
  for (const Shared<Demand>& demand : removed.rows()) demand->lock()->demand_plans.clear();
}

DemandPlan Demand::add_demand_plan(const Shared<Demand>& demand, double quantity, Date date,
                                   bool root_cause) {
  // The network is held before the demand is locked, and until the function returns. The demand's
  // own lock lasts only for the append, since with_demand needs just the handle.
  const NetworkHold hold(HoldMode::Exclusive, demand->home());
  const OwnDemandPlan own{.quantity = quantity, .date = date, .root_cause = root_cause};
  demand->lock()->demand_plans.push_back(own);
  return with_demand(own, demand);
}

std::vector<DemandPlan> Demand::demand_plans_of(const Shared<Demand>& demand) {
  std::vector<DemandPlan> plans;
  // Held through the whole copy, so the reserved size and the list agree.
  const auto locked = demand->lock();
  plans.reserve(locked->demand_plans.size());
  for (const OwnDemandPlan& own : locked->demand_plans) plans.push_back(with_demand(own, demand));
  return plans;
}

// Plans of 30 and 20 give back 30 at the first plan's date and 20 at the second's. Emptying the
// list afterwards keeps a second call from giving the same quantities back again. Without an SKU
// the plans are dropped and nothing is given back.
void Demand::unplan() {
  if (sku) {
    for (const OwnDemandPlan& plan : demand_plans) {
      sku->lock()->inventory_profile.add_inventory(plan.date, plan.quantity);
    }
  }
  demand_plans.clear();
}

// Removes one plan per call, so a demand with two such plans needs two calls. Unlike unplan, it
// gives nothing back to the inventory.
void Demand::unplan_demand_plan_with_rc() {
  const auto first = std::find_if(demand_plans.begin(), demand_plans.end(),
                                  [](const OwnDemandPlan& plan) { return plan.root_cause; });
  if (first != demand_plans.end()) demand_plans.erase(first);
}

void Demand::print_demand_plan() const {
  for (const OwnDemandPlan& plan : demand_plans) {
    // Copied out first, so the SKU is not locked while the row is written.
    const std::string sku_name = sku_name_of(sku);
    console::write_stdout_line(demand_plan_row(*this, plan, sku_name));
  }
}

Result<double> Demand::resample_quantity() {
  // Either the whole distribution or just its quantity part may be absent. The
  // distribution_enabled flag is not consulted here.
  if (!distribution || !distribution->quantity) return quantity;
  Result<double> drawn = distribution->quantity->generate();
  if (!drawn) return Error{drawn.error()};
  // A draw of 2.5 gives 3, and one of 2.4 gives 2.
  quantity = std::round(drawn.value());  // halves away from zero
  return quantity;
}

double Demand::planned_quantity() const {
  // Adding to -0.0 leaves the first quantity exactly as it is, even a -0.0, which a start from 0.0
  // would turn into 0.0.
  double total = -0.0;
  for (const OwnDemandPlan& plan : demand_plans) total += plan.quantity;
  return total;
}

// The SKU's name is passed in, so building a row takes no lock on the SKU. Quantities are shown
// with two decimals: 12.5 reads 12.50.
std::string demand_plan_row(const Demand& demand, const OwnDemandPlan& plan,
                            std::string_view sku_name) {
  std::string line;
  append_left_aligned(line, demand.id, kIdWidth);
  append_left_aligned(line, sku_name, kSkuWidth);
  append_left_aligned(line, demand.request_date.to_string(), kRequestDateWidth);
  append_left_aligned(line, format_fixed(demand.quantity, 2), kRequestQtyWidth);
  append_left_aligned(line, plan.date.to_string(), kPlanDateWidth);
  append_left_aligned(line, format_fixed(plan.quantity, 2), kPlanQtyWidth);
  return line;
}

// The columns follow the order of demand_plan_row; a column added or moved in one must be changed
// in the other.
std::string demand_plan_heading() {
  std::string line;
  append_left_aligned(line, "Demand ID", kIdWidth);
  append_left_aligned(line, "SKU", kSkuWidth);
  append_left_aligned(line, "Request Date", kRequestDateWidth);
  append_left_aligned(line, "Request Qty", kRequestQtyWidth);
  append_left_aligned(line, "Satisfied Date", kPlanDateWidth);
  append_left_aligned(line, "Planned Qty", kPlanQtyWidth);
  return line;
}

void print_demand_plan_heading() {
  console::write_stdout_line(demand_plan_heading());
}

}  // namespace supply
