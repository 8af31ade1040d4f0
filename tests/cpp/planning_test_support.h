#pragma once
// Helpers shared by the planning tests: dates, flows and loads made by hand, and readers of
// profiles, buckets, plans and proposals. Every test builds its network in its own scenario.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/date.h"
#include "core/locked.h"
#include "core/scratch_arena.h"
#include "model_test_support.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/resource_flow_plan.h"
#include "models/sku.h"
#include "planning/plan_proposal.h"

namespace supply {
namespace {
// Dates in failure messages as "%Y-%m-%d".
[[maybe_unused]] void PrintTo(Date date, std::ostream* out) {
  *out << date.to_string();
}
}  // namespace
}  // namespace supply

namespace supply::planning_test {

using model_test::capture_stdout;
using model_test::day;
using model_test::jan;
using model_test::make_flow;
using model_test::make_load;
using model_test::profile_of;
using model_test::test_scenario;

// The address of the first record the arena hands out now, given back at once: the same before
// and after work that gives back all the scratch it took.
inline const void* next_scratch(ScratchArena& arena) {
  const ScratchArena::Scope scope(arena);
  return arena.take<double>(1).data();
}

inline Shared<Flow> consume(double quantity_per, Shared<SKU> sku) {
  return make_flow(true, quantity_per, std::move(sku));
}
inline Shared<Flow> produce(double quantity_per, Shared<SKU> sku) {
  return make_flow(false, quantity_per, std::move(sku));
}
inline double available_stock(const Shared<SKU>& sku, Date date) {
  return sku->lock()->inventory_profile.get_available_inventory(date);
}
inline void add_stock(const Shared<SKU>& sku, Date date, double quantity) {
  sku->lock()->inventory_profile.add_inventory(date, quantity);
}

// Available capacity by bucket start.
inline std::map<Date, double> buckets_of(const Shared<Resource>& resource) {
  std::map<Date, double> buckets;
  for (const auto& [start, bucket] : resource->lock()->capacities) {
    buckets.emplace(start, bucket.available_capacity);
  }
  return buckets;
}

inline void make_top_producer(const Shared<SKU>& sku, const Shared<Operation>& operation) {
  sku->lock()->top_producing_operation = OperationVariant::make_basic(operation);
}

// "Make", one `sku` per run, made the SKU's top producer; it loads a "Line" resource of the
// given capacity buckets when there are any.
inline Shared<Operation> add_make_producer(
    const Shared<SKU>& sku, const std::string& scenario, int32_t lead_time, int32_t min_lot,
    const std::vector<std::pair<Date, double>>& line_buckets) {
  ResourceFlowVariant loads;
  if (!line_buckets.empty()) {
    const Shared<Resource> line = Resource::from_name_with_scenario("Line", scenario);
    for (const auto& [start, capacity] : line_buckets) line->lock()->set_capacity(start, capacity);
    loads = ResourceFlowVariant::make_single(make_load(1, line));
  }
  const Shared<Operation> make = Operation::new_with_scenario(
      "Make", lead_time, min_lot, 0, MaterialFlowVariant::make_single(produce(1, sku)), {}, loads,
      scenario);
  make_top_producer(sku, make);
  return make;
}

// A run of the operation in proposal group `group`, attached to `plan` when one is given.
inline Proposal run_proposal(const Shared<Operation>& operation, Date start, Date end,
                             double quantity, int64_t group = 1, Shared<OperationPlan> plan = {}) {
  return Proposal{.value = Proposal::Operation{.start_date = start,
                                               .end_date = end,
                                               .quantity = quantity,
                                               .op_plan = plan.get(),
                                               .operation = &operation},
                  .group_id = group};
}

// One operation plan as plain values, flow plans in list order.
struct PlanView {
  Date start;
  Date end;
  double quantity = 0.0;
  std::vector<std::pair<Date, double>> in_flows;
  std::vector<std::pair<Date, double>> out_flows;
  std::vector<std::pair<Date, double>> loads;

  friend bool operator==(const PlanView&, const PlanView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const PlanView& plan) {
    out << "{" << plan.start.to_string() << ".." << plan.end.to_string() << " x" << plan.quantity
        << " in[";
    for (const auto& [date, quantity] : plan.in_flows)
      out << date.to_string() << ":" << quantity << " ";
    out << "] out[";
    for (const auto& [date, quantity] : plan.out_flows)
      out << date.to_string() << ":" << quantity << " ";
    out << "] loads[";
    for (const auto& [date, quantity] : plan.loads)
      out << date.to_string() << ":" << quantity << " ";
    return out << "]}";
  }
};

inline PlanView view_of(const Shared<OperationPlan>& handle) {
  const auto plan = handle->lock();
  PlanView view{.start = plan->start_date, .end = plan->end_date, .quantity = plan->quantity};
  for (const FlowPlan& flow_plan : plan->in_flows()) {
    view.in_flows.emplace_back(flow_plan.date, flow_plan.quantity);
  }
  for (const FlowPlan& flow_plan : plan->out_flows()) {
    view.out_flows.emplace_back(flow_plan.date, flow_plan.quantity);
  }
  for (const ResourceFlowPlan& load : plan->in_resource_flows) {
    view.loads.emplace_back(load.date, load.quantity);
  }
  return view;
}

inline std::vector<PlanView> plans_of(const Shared<Operation>& operation) {
  std::vector<Shared<OperationPlan>> handles = operation->lock()->operation_plans.all();
  std::vector<PlanView> views;
  for (const auto& handle : handles) views.push_back(view_of(handle));
  return views;
}

// A proposal as kind, group, date(s) and quantity.
struct ProposalView {
  Proposal::Kind kind;
  int64_t group_id;
  Date date;  // the start date for a run
  double quantity;

  friend bool operator==(const ProposalView&, const ProposalView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ProposalView& view) {
    static const char* const kNames[] = {"Operation", "Flow", "ResourceFlow", "SKU"};
    return out << kNames[static_cast<int>(view.kind)] << "(g" << view.group_id << " "
               << view.date.to_string() << " " << view.quantity << ")";
  }
};

inline ProposalView view_of(const Proposal& proposal) {
  ProposalView view{.kind = proposal.kind(), .group_id = proposal.group_id};
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Proposal::Operation>) {
          view.date = value.start_date;
        } else {
          view.date = value.date;
        }
        view.quantity = value.quantity;
      },
      proposal.value);
  return view;
}

inline std::vector<ProposalView> views_of(const ProposalStack& stack) {
  std::vector<ProposalView> views;
  for (const Proposal& proposal : stack) views.push_back(view_of(proposal));
  return views;
}

// Group ids come from a process-wide counter: renumber the non-zero ones 1, 2, ... in order of
// first appearance so that tests compare the grouping, not the counter.
inline std::vector<ProposalView> normalized(std::vector<ProposalView> views) {
  std::map<int64_t, int64_t> renumbered;
  for (ProposalView& view : views) {
    if (view.group_id == 0) continue;
    const auto [entry, added] =
        renumbered.emplace(view.group_id, static_cast<int64_t>(renumbered.size()) + 1);
    view.group_id = entry->second;
  }
  return views;
}

inline std::vector<ProposalView> normalized_views_of(const ProposalStack& stack) {
  return normalized(views_of(stack));
}

// Everything planning can change in a scenario, as plain values, keyed by name: the profile
// entries and demand plans of every SKU, the plans of every operation, the buckets of every
// resource, and the quantity and plans of every demand.
struct NetworkPrint {
  using DemandPlanRows = std::vector<std::tuple<double, Date, bool>>;
  std::map<std::string, std::map<Date, double>> profiles;
  std::map<std::string, DemandPlanRows> sku_demand_plans;
  std::map<std::string, std::vector<PlanView>> operation_plans;
  std::map<std::string, std::map<Date, double>> buckets;
  std::map<std::string, std::pair<double, DemandPlanRows>> demands;

  friend bool operator==(const NetworkPrint&, const NetworkPrint&) = default;
};

// Either list: the SKU's copies or a demand's own plans.
template <class Plans>
NetworkPrint::DemandPlanRows demand_plan_rows(const Plans& plans) {
  NetworkPrint::DemandPlanRows rows;
  for (const auto& plan : plans) rows.emplace_back(plan.quantity, plan.date, plan.root_cause);
  return rows;
}

inline NetworkPrint network_print(const std::string& scenario) {
  NetworkPrint print;
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(scenario)) {
    const std::string name = sku->lock()->name;
    print.profiles[name] = profile_of(sku);
    print.sku_demand_plans[name] = demand_plan_rows(sku->lock()->demand_plans);
  }
  for (const Shared<Operation>& operation : Operation::get_all_operations_with_scenario(scenario)) {
    print.operation_plans[operation->lock()->name] = plans_of(operation);
  }
  for (const Shared<Resource>& resource : Resource::get_all_resources_with_scenario(scenario)) {
    print.buckets[resource->lock()->resource_name] = buckets_of(resource);
  }
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(scenario)) {
    const auto locked = demand->lock();
    print.demands[locked->id] = {locked->quantity, demand_plan_rows(locked->demand_plans)};
  }
  return print;
}

}  // namespace supply::planning_test
