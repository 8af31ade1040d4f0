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

  // The flow plans of a plan being made, from its quantity and dates: in-flows at the start,
  // out-flows at the end, loads at the start. Their room comes out of `batch` when one is given.
  void add_flow_plans(OperationPlan& plan, Slab* batch = nullptr) const {
    const double quantity = plan.quantity;
    plan.flow_plans.reserve(consumed_.size() + produced_.size(), batch);
    for (const auto& [flow, quantity_per] : consumed_) {
      plan.add_in_flow(
          FlowPlan{.flow = flow, .quantity = quantity_per * quantity, .date = plan.start_date});
    }
    for (const auto& [flow, quantity_per] : produced_) {
      plan.add_out_flow(
          FlowPlan{.flow = flow, .quantity = quantity_per * quantity, .date = plan.end_date});
    }
    plan.in_resource_flows.reserve(loads_.size(), batch);
    for (const auto& [flow, quantity_per] : loads_) {
      plan.in_resource_flows.push_back(ResourceFlowPlan{
          .flow_ref = flow, .quantity = quantity * quantity_per, .date = plan.start_date});
    }
  }

 private:
  template <class FlowT>
  using Flows = boost::container::small_vector<std::pair<Shared<FlowT>, double>, 4>;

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
  if (flow_plan.flow != nullptr) movement.sku = flow_plan.flow->lock()->sku.lock();
  return movement;
}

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

PlanLink& PlanLink::operator=(Shared<OperationPlan> plan) {
  if (plan == nullptr) {
    plan_.reset();
  } else {
    plan_ = std::move(plan);
  }
  return *this;
}

const Shared<OperationPlan>& PlanLink::get() const {
  return plan_ ? *plan_ : kNullHandle<OperationPlan>;
}

uint64_t OperationPlan::next_op_plan_id() {
  return static_cast<uint64_t>(ids::next_operation_plan_id());
}

uint64_t OperationPlan::take_op_plan_ids(uint64_t count) {
  return static_cast<uint64_t>(ids::take_operation_plan_ids(static_cast<int64_t>(count)));
}

Shared<OperationPlan> OperationPlan::make(OperationPlan plan, Slab* batch) {
  if (batch != nullptr) return make_shared_locked_in<OperationPlan>(batch, std::move(plan));
  return make_shared_locked_in_home<OperationPlan>(std::move(plan));
}

Shared<OperationPlan> OperationPlan::make_empty(Slab* batch) {
  if (batch != nullptr) return make_shared_locked_in<OperationPlan>(batch);
  return make_shared_locked_in_home<OperationPlan>();
}

void OperationPlan::add_in_flow(FlowPlan flow_plan) {
  flow_plans.insert(flow_plans.begin() + in_flow_count, std::move(flow_plan));
  ++in_flow_count;
}

void OperationPlan::add_out_flow(FlowPlan flow_plan) {
  flow_plans.insert(flow_plans.begin() + in_flow_count + out_flow_count, std::move(flow_plan));
  ++out_flow_count;
}

void OperationPlan::play() {
  for (const FlowPlan& flow_plan : in_flows()) {
    const Movement movement = movement_of(flow_plan);
    book(movement, -movement.quantity);
  }
  // Production goes to the current end date, so that a re-dated plan delivers at its new end.
  for (FlowPlan& flow_plan : out_flows()) {
    flow_plan.date = end_date;
    const Movement movement = movement_of(flow_plan);
    book(movement, movement.quantity);
  }
  for (const ResourceFlowPlan& flow_plan : in_resource_flows) {
    const Load load = load_of(flow_plan);
    book(load, -load.quantity);
  }
}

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
    if (bucket == nullptr || bucket->available_capacity < -kTolerance) return false;
  }
  return true;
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

void OperationPlan::delete_plan() {
  in_flow_count = 0;
  out_flow_count = 0;
  in_resource_flows.clear();
  prev_op_plan.reset();
  next_op_plan.reset();
  operation.reset();
}

void OperationPlan::unplan_all(Date date) {
  const NetworkAccess network(kBaseScenario, NetworkUse::Change);
  for (const Shared<Operation>& operation :
       Operation::get_all_operations_with_scenario(kBaseScenario)) {
    operation->lock()->operation_plans.retain([date](const Shared<OperationPlan>& plan) {
      auto run = plan->lock();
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
  OperationPlan made{
      .id = id, .start_date = start, .end_date = end, .quantity = quantity, .operation = own};
  PlanShape(*this).add_flow_plans(made);
  auto plan = OperationPlan::make(std::move(made));
  if (play) plan->lock()->play();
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
  operation_plans.reserve(runs.size());
  uint64_t id = first_id;
  for (const PlanRun& run : runs) {
    if (own == nullptr) fatal("Operation not registered: " + name);
    // Filled in place: nobody else holds it yet.
    Shared<OperationPlan> plan = OperationPlan::make_empty(&slab);
    {
      auto made = plan->lock();
      made->id = id++;
      made->start_date = run.start;
      made->end_date = run.end;
      made->quantity = run.quantity;
      made->operation = own;
      shape.add_flow_plans(*made, &slab);
    }
    operation_plans.append(std::move(plan));
  }
}

Shared<OperationPlan> Operation::add_operation_plan_arc(Shared<OperationPlan> plan) {
  operation_plans.append(plan);
  return plan;
}

Shared<OperationPlan> Operation::scale_operation_plan_with_matching_start_date(
    Date start, double quantity, const PlanObserver& before_change) {
  Shared<OperationPlan> scaled;
  operation_plans.visit_starting_on(start, [&](const Shared<OperationPlan>& plan) {
    auto run = plan->lock();
    if (run->state != OperationState::PLANNED) return false;
    scaled = plan;
    const double old_quantity = run->quantity;
    // Without a quantity there is no ratio to scale by: the plan and its flow plans stay.
    if (old_quantity == 0.0 || std::isnan(old_quantity)) return true;
    if (before_change) before_change(plan, *run);
    run->quantity = old_quantity + quantity;
    const double ratio = run->quantity / old_quantity;
    for (FlowPlan& flow_plan : run->in_flows()) flow_plan.quantity *= ratio;
    for (FlowPlan& flow_plan : run->out_flows()) flow_plan.quantity *= ratio;
    for (ResourceFlowPlan& flow_plan : run->in_resource_flows) flow_plan.quantity *= ratio;
    return true;
  });
  return scaled;
}

void Operation::print_operation_plans() const {
  if (operation_plans.empty() || !log::enabled(log::Level::Info)) return;
  std::string line;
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
