#include "models/operation.h"

#include <utility>

#include "core/fatal_error.h"
#include "core/log.h"
#include "models/operation_plan.h"
#include "models/operation_repository.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::operation";

std::string internal_name_of(std::string_view name) {
  const size_t at = name.rfind('@');
  return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

}  // namespace

OperationRepository& operation_repository() {
  static OperationRepository registry;
  return registry;
}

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
  auto operations = operation_repository().write();
  if (!operations) fatal(fatal_text::kWriteLock);
  auto& inner = inner_map(*operations, scenario_id);
  if (auto found = inner.find(name); found != inner.end()) return found->second;
  auto operation = make_shared_locked<Operation>(Operation{
      .name = std::string(name),
      .internal_name = internal_name_of(name),
      .lead_time = lead_time,
      .min_lot = min_lot,
      .increment = increment,
      .produce_flow = std::move(produce_flow),
      .consume_flow = std::move(consume_flow),
      .resource_flow = std::move(resource_flow),
      .scenario_id = std::string(scenario_id),
  });
  operation->lock()->self = operation;
  inner.emplace(std::string(name), operation);
  return operation;
}

Shared<Operation> Operation::fetch_with_scenario(std::string_view name,
                                                 std::string_view scenario_id) {
  auto operations = operation_repository().read();
  if (!operations) fatal(fatal_text::kReadLock);
  return find_in(*operations, scenario_id, name);
}

std::vector<Shared<Operation>> Operation::get_all_operations_with_scenario(
    std::string_view scenario_id) {
  auto operations = operation_repository().read();
  if (!operations) fatal(fatal_text::kReadLock);
  return list_in(*operations, scenario_id);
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
