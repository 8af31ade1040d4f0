#pragma once
// An operation turns material into material over a lead time: it consumes SKUs through its
// consume flow, produces an SKU through its produce flow and loads resources through its
// resource flow. Operations are registered per scenario under their name.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cold_optional.h"
#include "core/date.h"
#include "core/ids.h"
#include "core/locked.h"
#include "core/scenario_name.h"
#include "core/table.h"
#include "models/cost_structure.h"
#include "models/distribution.h"
#include "models/effective_period.h"
#include "models/flow.h"
#include "models/operation_plan_list.h"
#include "models/operation_variant.h"
#include "models/resource_flow.h"

namespace supply {

struct MultiStepProcess;
struct Network;
struct OperationPlan;

enum class OperationCategory : uint8_t { Manufacturing, Distribution, Procurement, Unspecified };

std::string_view to_string(OperationCategory category);

struct Operation {
  std::string name;
  int32_t lead_time = 0;
  int32_t min_lot = 0;
  int32_t increment = 0;
  // Where the internal name starts in the name.
  uint32_t internal_name_start = 0;
  OperationId network_id;  // its row in the scenario's network
  OperationCategory category = OperationCategory::Unspecified;
  bool effectivity_processed = false;
  MaterialFlowVariant produce_flow;
  MaterialFlowVariant consume_flow;
  ResourceFlowVariant resource_flow;
  // The planned runs, in the order attached, found by start date too.
  OperationPlanList operation_plans;
  // The alternate operation that groups this operation with the other producers of an SKU.
  // Weak, like the link to the process: the group and the process list the operation, and
  // the SKU and the process registry hold them.
  WeakOperationVariant parent_operation;
  // The process this operation is a step of, if any.
  std::weak_ptr<Locked<MultiStepProcess>> parent_multi_step_process;
  // Empty: always effective. Replaced by its normalised form on the next
  // latest_effective_date() after a change.
  std::vector<EffectivePeriod> effective_periods;
  // A stochastic lead time; plans of an operation with one are never merged.
  ColdOptional<OperationDistribution> distribution;

  // The part of the name after its last "@" (all of it without one); empty once the operation
  // was cleared from its scenario. A view of the name, not a copy of it.
  std::string_view internal_name() const {
    if (internal_name_start > name.size()) return {};
    return std::string_view(name).substr(internal_name_start);
  }
  ScenarioName scenario_id;
  ColdOptional<OperationCostStructure> cost;
  // The operation's own registered handle, so that it never has to look itself up in the
  // registry while it is locked.
  std::weak_ptr<Locked<Operation>> self;

  // Get-or-create under the name: an existing operation is returned unchanged and the other
  // arguments are dropped. Fatal "Operation name cannot be empty" for an empty name.
  static Shared<Operation> new_with_scenario(std::string_view name, int32_t lead_time,
                                             int32_t min_lot, int32_t increment,
                                             MaterialFlowVariant produce_flow,
                                             MaterialFlowVariant consume_flow,
                                             ResourceFlowVariant resource_flow,
                                             std::string_view scenario_id);
  // The same in a network the caller holds for adding, for a name known not to be empty and
  // flows that reach no other network (nothing is linked).
  static Shared<Operation> new_in_network(Network& network, std::string_view name,
                                          int32_t lead_time, int32_t min_lot, int32_t increment,
                                          MaterialFlowVariant produce_flow,
                                          MaterialFlowVariant consume_flow,
                                          ResourceFlowVariant resource_flow);
  // The same for many operations under one hold of the operation table: each wanted one in
  // order, the operation answered put in `made` at the same place. The flows of one made are
  // moved into it; those of one that existed are left where they are.
  struct InNetwork {
    std::string_view name;
    int32_t lead_time = 0;
    int32_t min_lot = 0;
    int32_t increment = 0;
    MaterialFlowVariant produce_flow;
    MaterialFlowVariant consume_flow;
    ResourceFlowVariant resource_flow;
  };
  static void new_in_network(Network& network, std::span<InNetwork> wanted,
                             std::span<Shared<Operation>> made);
  // A new operation in the scenario, in no table yet, with its own handle set: what
  // new_with_scenario registers. Carved out of `slab` when one is given (core/slab.h).
  static Shared<Operation> make_unregistered(std::string name, int32_t lead_time, int32_t min_lot,
                                             int32_t increment, MaterialFlowVariant produce_flow,
                                             MaterialFlowVariant consume_flow,
                                             ResourceFlowVariant resource_flow,
                                             const ScenarioName& scenario_id, Slab* slab = nullptr);
  static Shared<Operation> fetch_with_scenario(std::string_view name, std::string_view scenario_id);
  // Calls `read` with the scenario's operation table (an empty one when nothing was ever made
  // under the id) under the table's read lock; `read` neither creates nor locks an operation.
  using Rows = Table<Operation, OperationId>;
  static void read_table_with_scenario(std::string_view scenario_id,
                                       const std::function<void(const Rows&)>& read);
  static std::vector<Shared<Operation>> get_all_operations_with_scenario(
      std::string_view scenario_id);
  // Deletion's operation step: every plan is cut loose and every link that can close a cycle
  // goes; name, lead time, lot sizes, effectivity flag, scenario and cost stay. The table
  // numbers its rows from 0 again. Nothing is done while the operations are poisoned.
  static void clear_repository_for_scenario(std::string_view scenario_id);

  // Appends a period; one whose till is on or before its from is refused with a logged error.
  void add_period(std::optional<Date> from, std::optional<Date> till, int32_t priority);

  // The latest effective date on or before `date`, or nothing. Normalises effective_periods
  // first when a period was added since the last call.
  std::optional<Date> latest_effective_date(Date date);

  // Replaces the cost table whole; earlier periods are dropped.
  void set_cost_structure(OperationCostStructure structure) { cost = std::move(structure); }

  // Plans of a locked operation; defined with the operation plans (operation_plan.cpp).

  // Makes a plan of the quantity from start to end with one flow plan per consume flow (dated
  // at the start), per produce flow (at the end) and per resource flow (at the start), books
  // it when `play` is set, and appends it. Nothing is checked: stock and capacity may go below
  // zero, dates may be out of order, the quantity may be zero or negative.
  Shared<OperationPlan> create_operation_plan_and_play(Date start, Date end, double quantity,
                                                       bool play);
  // A plan's dates and quantity.
  struct PlanRun {
    Date start;
    Date end;
    double quantity = 0.0;
  };
  // Makes a plan of each run, in order, as create_operation_plan_and_play does without booking,
  // and appends them. Their objects, and the list's room for them, are carved out of `slab`
  // (core/slab.h).
  void create_operation_plans(std::span<const PlanRun> runs, Slab& slab);
  // The same, the plans numbered from `first_id` on, ids taken beforehand
  // (OperationPlan::take_op_plan_ids).
  void create_operation_plans(std::span<const PlanRun> runs, uint64_t first_id, Slab& slab);
  // Appends the plan (no check for duplicates) and returns it. The plan is locked to read its
  // start date.
  Shared<OperationPlan> add_operation_plan_arc(Shared<OperationPlan> plan);
  // The first PLANNED plan starting on the date, in place in the plan list; null when there is
  // none.
  const Shared<OperationPlan>* first_planned_plan_starting_on(Date start) const;
  // Adds the quantity to the first PLANNED plan starting on the date and scales its flow plans
  // and resource flow plans with it (OperationPlan::enlarge); books nothing. Null when no such
  // plan exists.
  Shared<OperationPlan> scale_operation_plan_with_matching_start_date(Date start, double quantity);
  // Writes every plan with its flow plans to the log at info level; nothing without plans.
  void print_operation_plans() const;
};

}  // namespace supply
