#include "models/multi_step_process.h"

#include <tuple>
#include <utility>

#include "core/log.h"
#include "models/flow.h"
#include "models/multi_step_process_repository.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/unique_operations.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::multi_step_process";

}  // namespace

MultiStepProcessRepository& multi_step_process_repository() {
  static MultiStepProcessRepository registry;
  return registry;
}

MultiStepProcess::MultiStepProcess(std::string name, int32_t min_lot, int32_t increment,
                                   std::string scenario_id)
    : process_name(name),
      internal_name(std::move(name)),
      min_lot(min_lot),
      increment(increment),
      scenario_id(std::move(scenario_id)) {}

MultiStepProcess::~MultiStepProcess() = default;

Shared<MultiStepProcess> MultiStepProcess::new_with_scenario(std::string_view name, int32_t min_lot,
                                                             int32_t increment,
                                                             std::string_view scenario_id) {
  {
    auto processes = multi_step_process_repository().read();
    if (Shared<MultiStepProcess> found = find_in(*processes, scenario_id, name)) return found;
  }
  auto process = make_shared_locked<MultiStepProcess>(std::string(name), min_lot, increment,
                                                      std::string(scenario_id));
  auto processes = multi_step_process_repository().write();
  // Another caller may have registered the name since the lookup: the first one stays.
  return inner_map(*processes, scenario_id)
      .try_emplace(std::string(name), std::move(process))
      .first->second;
}

Shared<MultiStepProcess> MultiStepProcess::fetch_with_scenario(std::string_view name,
                                                               std::string_view scenario_id) {
  auto processes = multi_step_process_repository().read();
  return find_in(*processes, scenario_id, name);
}

std::vector<Shared<MultiStepProcess>> MultiStepProcess::get_all_multi_step_processes_with_scenario(
    std::string_view scenario_id) {
  auto processes = multi_step_process_repository().read();
  return list_in(*processes, scenario_id);
}

void MultiStepProcess::clear_repository_for_scenario(std::string_view scenario_id) {
  // What the processes held is dropped only after their locks and the registry lock are
  // released, so no object is destroyed while a lock is held.
  struct Released {
    std::vector<Shared<Operation>> steps;
    std::vector<OperationPlan> plans;
    ResourceFlowVariant inhandling_flow;
    ResourceFlowVariant outhandling_flow;
  };
  std::vector<Released> released;
  TextMap<Shared<MultiStepProcess>> processes_of_scenario;
  {
    auto processes = multi_step_process_repository().write();
    const auto scenario = processes->find(scenario_id);
    if (scenario == processes->end()) return;
    released.reserve(scenario->second.size());
    for (const auto& entry : scenario->second) {
      auto process = entry.second->lock();
      released.push_back(Released{
          .steps = std::exchange(process->steps, {}),
          .plans = std::exchange(process->operation_plans, {}),
          .inhandling_flow = std::exchange(process->inhandling_flow, {}),
          .outhandling_flow = std::exchange(process->outhandling_flow, {}),
      });
      process->in_handling_time = 0;
      process->out_handling_time = 0;
    }
    processes_of_scenario = std::move(scenario->second);
    processes->erase(scenario);
  }
}

void MultiStepProcess::add_step(const Shared<MultiStepProcess>& process,
                                const Shared<Operation>& operation) {
  // One look at the new operation gives what every step copies; the process and the steps are
  // then locked one at a time, never together with it or with each other.
  const auto [name, new_min_lot, new_increment] = operation->with([](const Operation& op) {
    return std::tuple<std::string, int32_t, int32_t>(op.name, op.min_lot, op.increment);
  });
  const std::optional<std::vector<Shared<Operation>>> earlier =
      append_unless_named(process, &MultiStepProcess::steps, operation, name);
  if (!earlier) return;
  for (const Shared<Operation>& step : *earlier) {
    auto locked = step->lock();
    locked->min_lot = new_min_lot;
    locked->increment = new_increment;
  }
  operation->lock()->parent_multi_step_process = process;
}

double MultiStepProcess::get_process_produce_per(const Shared<MultiStepProcess>& process,
                                                 const Locked<Operation>* locked_step) {
  Shared<Operation> last;
  {
    auto locked = process->lock();
    if (locked->steps.empty()) return 1.0;
    last = locked->steps.back();
  }
  if (last.get() == locked_step) return 1.0;
  const MaterialFlowVariant produce = last->lock()->produce_flow;
  switch (produce.kind()) {
    case MaterialFlowVariant::Kind::Single:
      return produce.single()->lock()->quantity_per;
    case MaterialFlowVariant::Kind::Simultaneous:
      log::message(log::Level::Error, kTarget, "Simultaneous flows not yet supported");
      return 0.0;
    case MaterialFlowVariant::Kind::None:
      return 1.0;
  }
  return 1.0;
}

}  // namespace supply
