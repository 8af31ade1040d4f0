/*
 * Makes operation plans, books and unbooks what they move, and scales, removes and prints them.
 * PlanShape reads an operation's flows once and fills each new plan with flow plans computed from
 * its quantity and dates. Booking changes SKU inventory profiles and resource capacity and is a
 * separate step, so a plan can exist without it. The operation's methods work on an operation that
 * is already locked, so they use its own handle and name instead of locking it again.
 */
#include "models/operation_plan.h"

#include <boost/container/small_vector.hpp>

#include <cmath>
#include <string>
#include <utility>

#include "core/constants.h"
#include "core/fatal_error.h"
#include "core/id_counters.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/slab.h"
#include "core/text_columns.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/resource_flow_plan.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::operation_plan";
constexpr std::string_view kFlowTarget = "supply::models::flow";
constexpr std::string_view kBaseScenario = "Base";

// A planned network holds plans by the hundred thousand: the counts and flags share the word
// after the record blocks rather than each taking one of its own.
static_assert(sizeof(void*) != 8 || sizeof(OperationPlan) == 88);

// An operation's flows with their quantities per unit, read once for any number of plans made
// from them: one flow plan per flow of each variant (the single flow, or each group member in
// order), quantity_per x the plan's quantity.
class PlanShape {
 public:
  explicit PlanShape(const Operation& operation) {
    add_flows(consumed_, operation.consume_flow);
    add_flows(produced_, operation.produce_flow);
    add_flows(loads_, operation.resource_flow);
  }

  // An empty plan with room for the shape's records (OperationPlan::make_with_room).
  Shared<OperationPlan> make_plan(Slab* batch = nullptr) const {
    // The counts match what add_flow_plans() appends, so filling the plan does not outgrow the
    // room.
    return OperationPlan::make_with_room(static_cast<uint32_t>(consumed_.size() + produced_.size()),
                                         static_cast<uint32_t>(loads_.size()), batch);
  }

  // The flow plans of a plan made by make_plan(), from its quantity and dates: in-flows at the
  // start, out-flows at the end, loads at the start. The plan holds no flow plan yet, so the
  // in-flows are simply appended ahead of the out-flows, each into its room.
  void add_flow_plans(OperationPlan& plan) const {
    // A plan of 10 that consumes 2 and produces 1 per unit gets an in-flow of 20 at the start and
    // an out-flow of 10 at the end.
    const double quantity = plan.quantity;
    for (const auto& [flow, quantity_per] : consumed_) {
      plan.flow_plans.emplace_back(flow, quantity_per * quantity, plan.start_date);
    }
    // Marks the border in the shared list: entries before it are in-flows, the rest out-flows.
    plan.in_flow_count = static_cast<uint32_t>(consumed_.size());
    for (const auto& [flow, quantity_per] : produced_) {
      plan.flow_plans.emplace_back(flow, quantity_per * quantity, plan.end_date);
    }
    for (const auto& [flow, quantity_per] : loads_) {
      plan.in_resource_flows.emplace_back(flow, quantity * quantity_per, plan.start_date);
    }
  }

 private:
  template <class FlowT>
  using Flows = boost::container::small_vector<std::pair<Shared<FlowT>, double>, 4>;

  // The group stays locked while its members are read, each under its own lock. A variant with
  // neither flow nor group adds nothing.
  template <class FlowT, class Variant>
  static void add_flows(Flows<FlowT>& flows, const Variant& variant) {
    const auto add = [&](const Shared<FlowT>& flow) {
      flows.emplace_back(flow, flow->lock()->quantity_per);
    };
    if (const Shared<FlowT> flow = variant.single()) {
      add(flow);
    } else if (const auto group = variant.simultaneous()) {
      const auto members = group->lock();
      for (const Shared<FlowT>& flow : members->flows) add(flow);
    }
  }

  Flows<Flow> consumed_;
  Flows<Flow> produced_;
  Flows<ResourceFlow> loads_;
};

struct Movement {
  Shared<SKU> sku;
  double quantity = 0.0;
  Date date;
};

// What a flow plan of the locked plan moves. The flow is released before its SKU is locked.
Movement movement_of(const FlowPlan& flow_plan) {
  Movement movement{.quantity = flow_plan.quantity, .date = flow_plan.date};
  // The SKU stays null without a flow, or when the weak link finds the SKU gone; book() then skips
  // the movement.
  if (flow_plan.flow != nullptr) movement.sku = flow_plan.flow->lock()->sku.lock();
  return movement;
}

// The sign comes from the caller: negative takes stock away, positive adds it. The movement's own
// quantity is not read here.
void book(const Movement& movement, double quantity) {
  if (movement.sku == nullptr) return;
  movement.sku->lock()->inventory_profile.add_inventory(movement.date, quantity);
}

struct Load {
  Shared<Resource> resource;
  double quantity = 0.0;
  Date date;
};

Load load_of(const ResourceFlowPlan& flow_plan) {
  Load load{.quantity = flow_plan.quantity, .date = flow_plan.date};
  if (flow_plan.flow_ref != nullptr) load.resource = flow_plan.flow_ref->lock()->resource;
  return load;
}

// A date without a bucket has no capacity to change: the failure is dropped on purpose.
void book(const Load& load, double quantity) {
  if (load.resource != nullptr) (void)load.resource->lock()->add_capacity(load.date, quantity);
}

}  // namespace

std::string_view to_string(OperationState state) {
  return state == OperationState::FROZEN ? "FROZEN" : "PLANNED";
}

// Without storage, both sides answer one shared null handle. A reference into the storage ends
// when set() frees it, so copy the handle to keep it.
const Shared<OperationPlan>& PlanLinks::get(Side side) const {
  return plans_ ? (*plans_)[side] : kNullHandle<OperationPlan>;
}

void PlanLinks::set(Side side, Shared<OperationPlan> plan) {
  // Storage exists only while a side is set: the first non-null plan makes it, and clearing the
  // last one frees it below. Setting null on empty links therefore allocates nothing.
  if (!plans_) {
    if (plan == nullptr) return;
    plans_.emplace();
  }
  (*plans_)[side] = std::move(plan);
  if ((*plans_)[Prev] == nullptr && (*plans_)[Next] == nullptr) plans_.reset();
}

uint64_t OperationPlan::next_op_plan_id() {
  return static_cast<uint64_t>(ids::next_operation_plan_id());
}

// The whole run is drawn at once and its first id returned: 50 for a count of 3 stands for 50, 51
// and 52.
uint64_t OperationPlan::take_op_plan_ids(uint64_t count) {
  return static_cast<uint64_t>(ids::take_operation_plan_ids(static_cast<int64_t>(count)));
}

namespace {

// A plan carved with room for its records after it, out of `slab`; `made_in` names its network
// when the caller has it at hand.
template <class Source, class... Named>
Shared<OperationPlan> carve_with_room(Source& slab, uint32_t flow_plans, uint32_t loads,
                                      Named... made_in) {
  // These two keep the records aligned: the block's own alignment suffices for the flow plans, and
  // the loads can start right behind the last flow plan without padding.
  static_assert(alignof(FlowPlan) <= alignof(Locked<OperationPlan>));
  static_assert(sizeof(FlowPlan) % alignof(ResourceFlowPlan) == 0);
  const size_t extra = flow_plans * sizeof(FlowPlan) + loads * sizeof(ResourceFlowPlan);
  Shared<OperationPlan> plan =
      allocate_shared_with_room_in<Locked<OperationPlan>>(slab, extra, made_in...);
  char* const room = room_after(plan.get(), alignof(FlowPlan));
  auto made = plan->lock();
  // The lent room lies in the plan's own allocation, so the list needs no separate memory for
  // these records. A count of zero lends nothing.
  if (flow_plans > 0) made->flow_plans.lend_room(reinterpret_cast<FlowPlan*>(room), flow_plans);
  if (loads > 0) {
    made->in_resource_flows.lend_room(
        reinterpret_cast<ResourceFlowPlan*>(room + flow_plans * sizeof(FlowPlan)), loads);
  }
  return plan;
}

}  // namespace

Shared<OperationPlan> OperationPlan::make_with_room(uint32_t flow_plans, uint32_t loads,
                                                    Slab* batch) {
  if (batch != nullptr) return carve_with_room(*batch, flow_plans, loads);
  return make_in(NetworkHold::home_for_new_objects(), flow_plans, loads);
}

Shared<OperationPlan> OperationPlan::make_in(NetworkLock* home, uint32_t flow_plans,
                                             uint32_t loads) {
  if (home != nullptr) return carve_with_room(home->slab(), flow_plans, loads, MadeIn{home});
  // With no network there is no slab to carve from, so the plan is allocated alone and its lists
  // reserve their room separately.
  Shared<OperationPlan> plan = make_shared_locked<OperationPlan>(MadeIn{nullptr});
  auto made = plan->lock();
  made->flow_plans.reserve(flow_plans);
  made->in_resource_flows.reserve(loads);
  return plan;
}

void OperationPlan::add_in_flow(FlowPlan flow_plan) {
  // Goes in at the border, pushing the out-flows back: with 2 in-flows and 1 out-flow it lands at
  // index 2 and the out-flow moves to 3. The count must grow with it, or the last in-flow would be
  // taken for an out-flow.
  flow_plans.insert(flow_plans.begin() + in_flow_count, std::move(flow_plan));
  ++in_flow_count;
}

void OperationPlan::add_out_flow(FlowPlan flow_plan) {
  flow_plans.push_back(std::move(flow_plan));
}

// Takes consumption out of stock, adds production and uses up capacity. It checks nothing and
// keeps no mark of having run, so a second call books everything twice.
void OperationPlan::play() {
  for (const FlowPlan& flow_plan : in_flows()) {
    const Movement movement = movement_of(flow_plan);
    book(movement, -movement.quantity);
  }
  // Production goes to the current end date, so that a re-dated plan delivers at its new end.
  for (FlowPlan& flow_plan : out_flows()) {
    // Written back, not just used, so that unplan() later reverses the booking on the date it was
    // made, even if the end date has moved since.
    flow_plan.date = end_date;
    const Movement movement = movement_of(flow_plan);
    book(movement, movement.quantity);
  }
  for (const ResourceFlowPlan& flow_plan : in_resource_flows) {
    const Load load = load_of(flow_plan);
    book(load, -load.quantity);
  }
}

// Repeats play() with each sign turned: an in-flow of 20 gives 20 back on its date. Out-flows use
// their recorded date, not the end date. Called on an unbooked plan, it would return stock and
// capacity that were never taken.
void OperationPlan::unplan() {
  for (const FlowPlan& flow_plan : in_flows()) {
    const Movement movement = movement_of(flow_plan);
    book(movement, movement.quantity);
  }
  for (const FlowPlan& flow_plan : out_flows()) {
    const Movement movement = movement_of(flow_plan);
    book(movement, -movement.quantity);
  }
  for (const ResourceFlowPlan& flow_plan : in_resource_flows) {
    const Load load = load_of(flow_plan);
    book(load, load.quantity);
  }
}

// Reads profiles and buckets as they stand, so the plan's own needs count only once it has been
// booked. Out-flows are not looked at.
bool OperationPlan::is_feasible() const {
  for (const FlowPlan& flow_plan : in_flows()) {
    const Movement movement = movement_of(flow_plan);
    if (movement.sku == nullptr) continue;
    const double total = movement.sku->lock()->inventory_profile.running_total(movement.date);
    if (total < -kTolerance) return false;
  }
  for (const ResourceFlowPlan& flow_plan : in_resource_flows) {
    const Load load = load_of(flow_plan);
    if (load.resource == nullptr) return false;
    const auto resource = load.resource->lock();
    const CapacityBucketValue* bucket = resource->bucket_in_force(load.date);
    // No bucket in force on the date means no capacity to draw on, so the plan fails here,
    // although book() passes over such a load silently.
    if (bucket == nullptr || bucket->available_capacity < -kTolerance) return false;
  }
  return true;
}

bool OperationPlan::scalable() const {
  // Scaling divides by the old quantity, so zero and NaN give no usable ratio.
  return quantity != 0.0 && !std::isnan(quantity);
}

void OperationPlan::enlarge(double added) {
  if (!scalable()) return;
  const double old_quantity = quantity;
  quantity = old_quantity + added;
  // From 10 with 5 added, the ratio is 15 / 10 = 1.5 and an in-flow of 20 becomes 30. A negative
  // `added` shrinks the plan. The inventory profiles are not touched.
  scale_flow_plans(quantity / old_quantity);
}

void OperationPlan::scale_flow_plans(double ratio) {
  for (FlowPlan& flow_plan : in_flows()) flow_plan.quantity *= ratio;
  for (FlowPlan& flow_plan : out_flows()) flow_plan.quantity *= ratio;
  for (ResourceFlowPlan& flow_plan : in_resource_flows) flow_plan.quantity *= ratio;
}

void OperationPlan::print_operation_plan(std::string_view operation_name) const {
  if (!log::enabled(log::Level::Info)) return;
  std::string line;
  append_left_aligned(line, format_number(quantity), 20);
  append_left_aligned(line, start_date.to_string(), 15);
  append_left_aligned(line, end_date.to_string(), 15);
  append_left_aligned(line, operation_name, 30);
  log::write(log::Level::Info, kTarget, line);

  line.clear();
  append_left_aligned(line, " ", 20);
  append_left_aligned(line, "Flow Qty", 15);
  append_left_aligned(line, "Date", 15);
  append_left_aligned(line, "SKU", 30);
  append_left_aligned(line, "Type", 20);
  log::write(log::Level::Info, kFlowTarget, line);

  for (const FlowPlan& flow_plan : in_flows()) flow_plan.print_flow_plan();
  for (const FlowPlan& flow_plan : out_flows()) flow_plan.print_flow_plan();
}

// Cuts links without unbooking anything, so a booked plan keeps its effect on stock unless
// unplan() ran first. Letting go of the operation breaks the cycle between it and its plan list.
void OperationPlan::delete_plan() {
  in_flow_count = 0;
  deleted = true;
  in_resource_flows.clear();
  links.reset();
  operation.reset();
}

void OperationPlan::unplan_all(Date date) {
  const NetworkAccess network(kBaseScenario, NetworkUse::Change);
  // A copied list of handles, so no table lock is held while operations, plans and SKUs are locked
  // below.
  for (const Shared<Operation>& operation :
       Operation::get_all_operations_with_scenario(kBaseScenario)) {
    operation->lock()->operation_plans.retain([date](const Shared<OperationPlan>& plan) {
      auto run = plan->lock();
      // Only the start counts: with 10 March as the date, a plan from 9 to 12 March stays, while
      // one starting on 10 March is unbooked and dropped, whatever its state.
      if (run->start_date < date) return true;
      run->unplan();
      return false;
    });
  }
}

Shared<OperationPlan> Operation::create_operation_plan_and_play(Date start, Date end,
                                                                double quantity, bool play) {
  const uint64_t id = OperationPlan::next_op_plan_id();
  // The operation's own handle, without a registry lookup under its lock.
  Shared<Operation> own = self.lock();
  if (own == nullptr) fatal("Operation not registered: " + name);
  const PlanShape shape(*this);
  Shared<OperationPlan> plan = shape.make_plan();
  {
    // This scope ends before the append below, which locks the plan again to read its start date.
    auto made = plan->lock();
    made->id = id;
    made->start_date = start;
    made->end_date = end;
    made->quantity = quantity;
    made->operation = own;
    shape.add_flow_plans(*made);
    if (play) made->play();
  }
  return add_operation_plan_arc(std::move(plan));
}

void Operation::create_operation_plans(std::span<const PlanRun> runs, Slab& slab) {
  if (runs.empty()) return;
  create_operation_plans(runs, OperationPlan::take_op_plan_ids(runs.size()), slab);
}

void Operation::create_operation_plans(std::span<const PlanRun> runs, uint64_t first_id,
                                       Slab& slab) {
  if (runs.empty()) return;
  const Shared<Operation> own = self.lock();
  const PlanShape shape(*this);
  operation_plans.reserve(runs.size(), &slab);
  uint64_t id = first_id;
  for (const PlanRun& run : runs) {
    if (own == nullptr) fatal("Operation not registered: " + name);
    // Filled in place: nobody else holds it yet.
    Shared<OperationPlan> plan = shape.make_plan(&slab);
    {
      auto made = plan->lock();
      made->id = id++;
      made->start_date = run.start;
      made->end_date = run.end;
      made->quantity = run.quantity;
      made->operation = own;
      shape.add_flow_plans(*made);
    }
    operation_plans.append(std::move(plan));
  }
}

Shared<OperationPlan> Operation::add_operation_plan_arc(Shared<OperationPlan> plan) {
  operation_plans.append(plan);
  return plan;
}

// Passes over frozen plans and stops at the first match by answering true. The pointer leads into
// the plan list, so use it before that list changes.
const Shared<OperationPlan>* Operation::first_planned_plan_starting_on(Date start) const {
  const Shared<OperationPlan>* found = nullptr;
  operation_plans.visit_starting_on(start, [&](const Shared<OperationPlan>& plan) {
    if (plan->lock()->state != OperationState::PLANNED) return false;
    found = &plan;
    return true;
  });
  return found;
}

Shared<OperationPlan> Operation::scale_operation_plan_with_matching_start_date(Date start,
                                                                               double quantity) {
  const Shared<OperationPlan>* found = first_planned_plan_starting_on(start);
  if (found == nullptr) return nullptr;
  (*found)->lock()->enlarge(quantity);
  return *found;
}

void Operation::print_operation_plans() const {
  if (operation_plans.empty() || !log::enabled(log::Level::Info)) return;
  std::string line;
  // The widths match the first line of print_operation_plan(), so the columns line up; change them
  // together.
  append_left_aligned(line, "Quantity", 20);
  append_left_aligned(line, "Start Date", 15);
  append_left_aligned(line, "End Date", 15);
  append_left_aligned(line, "Operation", 30);
  log::write(log::Level::Info, kTarget, line);
  for (const Shared<OperationPlan>& plan : operation_plans) {
    plan->lock()->print_operation_plan(name);
  }
}

}  // namespace supply
