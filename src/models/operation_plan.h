#pragma once
// An operation plan: one planned run of an operation, a quantity from a start to an end date,
// with the material it takes (in-flow plans), the material it delivers (out-flow plans) and
// the capacity it loads (resource flow plans). Playing a plan books these into the SKUs'
// inventory profiles and the resources' capacity buckets; unplanning books them back. Whether
// a plan is booked is not recorded: callers keep play and unplan paired.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/cold_optional.h"
#include "core/date.h"
#include "core/locked.h"
#include "core/slab.h"
#include "models/flow_plan.h"
#include "models/resource_flow_plan.h"

namespace supply {

struct Operation;

enum class OperationState : uint8_t { PLANNED = 0, FROZEN = 1 };

std::string_view to_string(OperationState state);

struct OperationPlan;

// The plans linked before and after a plan. Planning never sets them, so both are kept out of
// line in one block: unset, they cost a pointer.
class PlanLinks {
 public:
  enum Side : uint8_t { Prev = 0, Next = 1 };

  // The plan linked on that side; null when unset.
  const Shared<OperationPlan>& get(Side side) const;
  // Links `plan` on that side (null unsets it); the other side stays as it is.
  void set(Side side, Shared<OperationPlan> plan);
  void reset() { plans_.reset(); }

 private:
  ColdOptional<std::array<Shared<OperationPlan>, 2>> plans_;
};

struct OperationPlan {
  uint64_t id = 0;
  Date start_date;  // consumption and capacity are booked here
  Date end_date;    // production is booked here
  double quantity = 0.0;
  // The material flow plans: the in-flows, then the out-flows, each in creation order. A record
  // keeps its place for the plan's life, also after delete_plan() empties the lists, so that
  // lots can hold it by its place (HeldFlowPlan).
  FlowPlanBlock flow_plans;
  ResourceFlowPlanList in_resource_flows;
  // The first in_flow_count records are the in-flows; the rest are the out-flows, so that their
  // number is not held apart. Beside the state, in what would be its padding.
  uint32_t in_flow_count = 0;
  OperationState state = OperationState::PLANNED;
  // Set by delete_plan(): the records stay but list no flow plans.
  bool deleted = false;
  // Set on every created plan; cleared only by delete_plan(). Weak: the operation lists its
  // plans, and a plan dropped from that list still finds the operation while it is registered.
  std::weak_ptr<Locked<Operation>> operation;
  PlanLinks links;

  // The next process-wide plan id: 0 first, then 1, 2, ... across all scenarios.
  static uint64_t next_op_plan_id();
  // The first of `count` consecutive plan ids, taken at once (for plans made by the thousand).
  static uint64_t take_op_plan_ids(uint64_t count);

  // Every plan is made here, empty, to be filled in place by its maker, with room for exactly
  // `flow_plans` flow plans and `loads` resource flow plans. Out of `batch` when one is given (a
  // copy makes plans by the thousand on several threads, each batch carving its own), else out
  // of the slab of the network whose objects this thread makes now (core/locked.h): the plan and
  // its records in one carving, so that a plan is not a heap allocation of its own nor three
  // carvings. Outside every network, from the heap.
  static Shared<OperationPlan> make_with_room(uint32_t flow_plans, uint32_t loads,
                                              Slab* batch = nullptr);
  // The same out of the slab of `home`, the network whose objects this thread makes now, looked
  // up by a caller that makes many plans (NetworkHold::home_for_new_objects); from the heap when
  // null.
  static Shared<OperationPlan> make_in(NetworkLock* home, uint32_t flow_plans, uint32_t loads);

  // Consumptions, dated at the start.
  std::span<FlowPlan> in_flows() { return {flow_plans.data(), in_flow_count}; }
  std::span<const FlowPlan> in_flows() const { return {flow_plans.data(), in_flow_count}; }
  // Productions, dated at the end once played.
  std::span<FlowPlan> out_flows() { return {flow_plans.data() + in_flow_count, out_flow_count()}; }
  std::span<const FlowPlan> out_flows() const {
    return {flow_plans.data() + in_flow_count, out_flow_count()};
  }
  uint32_t out_flow_count() const {
    return deleted ? 0 : static_cast<uint32_t>(flow_plans.size()) - in_flow_count;
  }
  // The place in `flow_plans` of the out-flow at `index`.
  uint32_t out_flow_place(uint32_t index) const { return in_flow_count + index; }

  // Appends to the in-flows or the out-flows while the plan is made: before anyone holds a
  // flow plan of it by its place.
  void add_in_flow(FlowPlan flow_plan);
  void add_out_flow(FlowPlan flow_plan);

  // The functions below work on a locked plan.

  // Books the plan: each in-flow takes its quantity from its SKU at its own date; each
  // out-flow is first re-dated to the plan's end date and then adds its quantity there; each
  // resource flow plan takes its quantity from its resource's bucket in force at its date (a
  // date without a bucket takes nothing, silently).
  void play();
  // The exact reverse of play() at each flow plan's current date, without re-dating. The plan
  // stays in its operation's list.
  void unplan();
  // False when an in-flow's SKU runs short (running total below -1e-6) at the in-flow's date,
  // or a resource has less than -1e-6 available in the bucket in force at the load's date, or
  // has no bucket in force there (no capacity exists to book).
  bool is_feasible() const;
  // Whether enlarge() changes the plan: without a quantity (zero or NaN) there is no ratio to
  // scale its records by.
  bool scalable() const;
  // Adds to the quantity and scales the flow plans and resource flow plans by the new quantity
  // over the old; books nothing. A plan that is not scalable() stays as it is.
  void enlarge(double added);
  // Multiplies the quantity of every flow plan and resource flow plan by `ratio`; books nothing.
  void scale_flow_plans(double ratio);
  // Writes the plan's line, a flow heading and its in-flows and out-flows to the log at info
  // level.
  void print_operation_plan(std::string_view operation_name) const;
  // Empties the flow lists and releases the neighbours and the operation. The flow plan
  // records stay for those who hold them. No booking changes.
  void delete_plan();

  // For every operation of "Base": unplans and removes each plan starting on or after the
  // date; earlier plans stay, in their order. The removed plans are kept intact.
  static void unplan_all(Date date);
};

}  // namespace supply
