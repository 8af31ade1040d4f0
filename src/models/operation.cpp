#include "models/operation.h"

#include <utility>

#include "core/fatal_error.h"
#include "core/log.h"
#include "models/network.h"
#include "models/operation_plan.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::operation";

std::string internal_name_of(std::string_view name) {
  const size_t at = name.rfind('@');
  return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

// The scenario's network for a lookup, or null when it has none. Poisoned operations stand for
// every scenario's, so a lookup is refused then even where no network exists.
std::shared_ptr<Network> network_to_read(std::string_view scenario_id) {
  std::shared_ptr<Network> network = find_network(scenario_id);
  if (!network && Network::operations_poisoned.load()) fatal(fatal_text::kReadLock);
  return network;
}

}  // namespace

std::string_view to_string(OperationCategory category) {
  switch (category) {
    case OperationCategory::Manufacturing:
      return "Manufacturing";
    case OperationCategory::Distribution:
      return "Distribution";
    case OperationCategory::Procurement:
      return "Procurement";
    case OperationCategory::Unspecified:
      return "Unspecified";
  }
  return "Unspecified";
}

Shared<Operation> Operation::new_with_scenario(std::string_view name, int32_t lead_time,
                                               int32_t min_lot, int32_t increment,
                                               MaterialFlowVariant produce_flow,
                                               MaterialFlowVariant consume_flow,
                                               ResourceFlowVariant resource_flow,
                                               std::string_view scenario_id) {
  if (name.empty()) fatal(fatal_text::kOperationNameEmpty);
  const std::shared_ptr<Network> network = network_for(scenario_id);
  auto operations = network->operations.write();
  if (!operations) fatal(fatal_text::kWriteLock);
  if (Shared<Operation> found = operations->find(name)) return found;
  Shared<Operation> operation =
      make_unregistered(std::string(name), lead_time, min_lot, increment, std::move(produce_flow),
                        std::move(consume_flow), std::move(resource_flow), scenario_id);
  operation->lock()->network_id = operations->next_id();  // nobody else holds it yet
  operations->add(name, operation);
  return operation;
}

Shared<Operation> Operation::make_unregistered(std::string name, int32_t lead_time, int32_t min_lot,
                                               int32_t increment, MaterialFlowVariant produce_flow,
                                               MaterialFlowVariant consume_flow,
                                               ResourceFlowVariant resource_flow,
                                               std::string_view scenario_id) {
  std::string internal_name = internal_name_of(name);
  auto operation = make_shared_locked<Operation>(Operation{
      .name = std::move(name),
      .internal_name = std::move(internal_name),
      .lead_time = lead_time,
      .min_lot = min_lot,
      .increment = increment,
      .produce_flow = std::move(produce_flow),
      .consume_flow = std::move(consume_flow),
      .resource_flow = std::move(resource_flow),
      .scenario_id = std::string(scenario_id),
  });
  operation->lock()->self = operation;
  return operation;
}

Shared<Operation> Operation::fetch_with_scenario(std::string_view name,
                                                 std::string_view scenario_id) {
  const std::shared_ptr<Network> network = network_to_read(scenario_id);
  if (!network) return nullptr;
  auto operations = network->operations.read();
  if (!operations) fatal(fatal_text::kReadLock);
  return operations->find(name);
}

void Operation::read_table_with_scenario(std::string_view scenario_id,
                                         const std::function<void(const Rows&)>& read) {
  const std::shared_ptr<Network> network = network_to_read(scenario_id);
  if (!network) {
    static const Rows kNone;
    read(kNone);
    return;
  }
  auto operations = network->operations.read();
  if (!operations) fatal(fatal_text::kReadLock);
  read(*operations);
}

std::vector<Shared<Operation>> Operation::get_all_operations_with_scenario(
    std::string_view scenario_id) {
  std::vector<Shared<Operation>> rows;
  read_table_with_scenario(scenario_id, [&](const Rows& operations) { rows = operations.rows(); });
  return rows;
}

void Operation::clear_repository_for_scenario(std::string_view scenario_id) {
  const std::shared_ptr<Network> network = find_network(scenario_id);
  if (!network) return;
  // Released after all locks are let go, so nothing is destroyed under a lock.
  std::vector<Shared<OperationPlan>> released_plans;
  std::vector<MaterialFlowVariant> released_flows;
  std::vector<ResourceFlowVariant> released_resources;
  Table<Operation, OperationId> cleared;
  {
    auto operations = network->operations.write();
    if (!operations) return;
    for (const Shared<Operation>& handle : operations->rows()) {
      auto operation = handle->lock();
      for (const Shared<OperationPlan>& plan : operation->operation_plans) {
        plan->lock()->delete_plan();
      }
      for (Shared<OperationPlan>& plan : operation->operation_plans.release()) {
        released_plans.push_back(std::move(plan));
      }
      released_flows.push_back(std::exchange(operation->produce_flow, {}));
      released_flows.push_back(std::exchange(operation->consume_flow, {}));
      released_resources.push_back(std::exchange(operation->resource_flow, {}));
      operation->parent_operation = {};
      operation->parent_multi_step_process.reset();
      operation->distribution.reset();
      operation->effective_periods.clear();
      operation->category = OperationCategory::Unspecified;
      operation->internal_name.clear();
    }
    std::swap(cleared, *operations);
  }
}

void Operation::add_period(std::optional<Date> from, std::optional<Date> till, int32_t priority) {
  if (from && till && *till <= *from) {
    if (log::enabled(log::Level::Error)) {
      log::write(log::Level::Error, kTarget,
                 "Invalid period: till date " + till->to_string() +
                     " is less than or equal to from date " + from->to_string() +
                     " for Operation " + name);
    }
    return;
  }
  effective_periods.push_back({from, till, priority});
  effectivity_processed = false;
}

std::optional<Date> Operation::latest_effective_date(Date date) {
  if (!effectivity_processed) {
    effectivity_processed = true;
    effective_periods = normalise_effective_periods(effective_periods);
  }
  return latest_effective_date_in(effective_periods, date);
}

}  // namespace supply
