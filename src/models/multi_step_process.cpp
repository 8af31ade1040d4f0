/*
 * Registers multi-step processes by name in a scenario's network, chains operations into them and
 * reads a process's output quantity from its last step. Callers get a process from
 * new_with_scenario or fetch_with_scenario and then extend it with add_step, which overwrites the
 * lot sizes of the steps already there. Locks on single objects are kept short and sit inside a
 * hold on the network.
 */
#include "models/multi_step_process.h"

#include <tuple>
#include <utility>

#include "core/log.h"
#include "models/flow.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/unique_operations.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::multi_step_process";

}  // namespace

// Members are initialized in the order the class declares them: process_name copies `name` before
// internal_name moves from it. Swapping the two fields in the class would leave process_name with
// a moved-from string.
MultiStepProcess::MultiStepProcess(std::string name, int32_t min_lot, int32_t increment,
                                   std::string scenario_id)
    : process_name(name),
      internal_name(std::move(name)),
      min_lot(min_lot),
      increment(increment),
      scenario_id(std::move(scenario_id)) {}

// Defined here because the header only forward-declares OperationPlan, and destroying the vector
// of plans needs the complete type.
MultiStepProcess::~MultiStepProcess() = default;

Shared<MultiStepProcess> MultiStepProcess::new_with_scenario(std::string_view name, int32_t min_lot,
                                                             int32_t increment,
                                                             std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Add);
  // The read lock ends with this lookup, so the write lock can be taken below.
  if (Shared<MultiStepProcess> found = network->processes.read()->find(name)) return found;
  auto process = make_shared_locked<MultiStepProcess>(std::string(name), min_lot, increment,
                                                      std::string(scenario_id));
  auto processes = network->processes.write();
  // Another caller may have registered the name since the lookup: the first one stays.
  if (Shared<MultiStepProcess> found = processes->find(name)) return found;
  // The id is read and the row added under one write lock, so no other row can take that id in
  // between.
  process->lock()->network_id = processes->next_id();  // nobody else holds it yet
  processes->add(name, process);
  return process;
}

Shared<MultiStepProcess> MultiStepProcess::fetch_with_scenario(std::string_view name,
                                                               std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return nullptr;
  return network->processes.read()->find(name);
}

std::vector<Shared<MultiStepProcess>> MultiStepProcess::get_all_multi_step_processes_with_scenario(
    std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return {};
  return network->processes.read()->rows();
}

void MultiStepProcess::clear_repository_for_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Change);
  if (!network) return;
  // What the processes held is dropped only after their locks and the table's lock are
  // released, so no object is destroyed while a lock is held.
  struct Released {
    std::vector<Shared<Operation>> steps;
    std::vector<OperationPlan> plans;
    ResourceFlowVariant inhandling_flow;
    ResourceFlowVariant outhandling_flow;
  };
  std::vector<Released> released;
  Table<MultiStepProcess, ProcessId> cleared;
  {
    auto processes = network->processes.write();
    // Reserved up front so that the vector does not reallocate while a process is locked.
    released.reserve(processes->size());
    for (const Shared<MultiStepProcess>& handle : processes->rows()) {
      auto process = handle->lock();
      // Exchanging with empty values resets the process itself, which matters to anyone who still
      // has a handle to it.
      released.push_back(Released{
          .steps = std::exchange(process->steps, {}),
          .plans = std::exchange(process->operation_plans, {}),
          .inhandling_flow = std::exchange(process->inhandling_flow, {}),
          .outhandling_flow = std::exchange(process->outhandling_flow, {}),
      });
      process->in_handling_time = 0;
      process->out_handling_time = 0;
    }
    std::swap(cleared, *processes);
  }
}

void MultiStepProcess::add_step(const Shared<MultiStepProcess>& process,
                                const Shared<Operation>& operation) {
  // Both networks are taken in one hold and joined, since the step and the process will point at
  // each other.
  const NetworkHold hold(HoldMode::Exclusive, {process->home(), operation->home()}, Join::Yes);
  // One look at the new operation gives what every step copies.
  const auto [name, new_min_lot, new_increment] = operation->with([](const Operation& op) {
    return std::tuple<std::string, int32_t, int32_t>(op.name, op.min_lot, op.increment);
  });
  // Holds the number of steps before the new one, or nothing when the name was already there. With
  // two steps present it is 2, and adding an operation with min_lot 50 and increment 5 sets both
  // to 50 and 5.
  const std::optional<size_t> earlier =
      append_unless_named(process, &MultiStepProcess::steps, operation, name);
  if (!earlier) return;
  // The process's lock ends with this statement while the reference lives on, so the loop relies
  // on the exclusive network hold to keep the list unchanged.
  const std::vector<Shared<Operation>>& steps = process->lock()->steps;
  for (size_t index = 0; index < *earlier; ++index) {
    auto locked = steps[index]->lock();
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
  // Compares addresses without locking, as the caller may already hold this step.
  if (last.get() == locked_step) return 1.0;
  // The flow is copied, so the step's lock is released before the flow's own lock is taken below.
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
