#pragma once
// A multi-step process: an ordered chain of operations (its steps) planned as one, the last step
// making the process's output. Processes are registered per scenario under their name; each step
// points back to its process, so the two hold each other until the scenario is cleared.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.h"
#include "core/locked.h"
#include "models/resource_flow.h"

namespace supply {

struct Operation;
struct OperationPlan;

struct MultiStepProcess {
  std::string process_name;
  std::string internal_name;  // the whole name
  // The process's own lot sizes: reported, never applied to the steps.
  int32_t min_lot = 0;
  int32_t increment = 0;
  // First to last, in the order added; at most one per operation name.
  std::vector<Shared<Operation>> steps;
  // Kept for the record's shape; nothing fills these.
  std::vector<OperationPlan> operation_plans;
  int32_t in_handling_time = 0;
  int32_t out_handling_time = 0;
  ResourceFlowVariant inhandling_flow;
  ResourceFlowVariant outhandling_flow;
  std::string scenario_id;
  ProcessId network_id;  // its row in the scenario's network

  MultiStepProcess(std::string name, int32_t min_lot, int32_t increment, std::string scenario_id);
  MultiStepProcess(const MultiStepProcess&) = delete;
  MultiStepProcess& operator=(const MultiStepProcess&) = delete;
  ~MultiStepProcess();

  // Get-or-create under the name: an existing process is returned unchanged and the lot sizes
  // are dropped. Any name is accepted, the empty one included.
  static Shared<MultiStepProcess> new_with_scenario(std::string_view name, int32_t min_lot,
                                                    int32_t increment,
                                                    std::string_view scenario_id);
  // Null when the scenario or the name is not registered.
  static Shared<MultiStepProcess> fetch_with_scenario(std::string_view name,
                                                      std::string_view scenario_id);
  static std::vector<Shared<MultiStepProcess>> get_all_multi_step_processes_with_scenario(
      std::string_view scenario_id);
  // Resets every process of the scenario (steps, plans, handling) and forgets them. The steps
  // keep pointing to their process.
  static void clear_repository_for_scenario(std::string_view scenario_id);

  // Appends the operation as the process's last step unless a step of that name is there
  // already (then nothing changes); every earlier step takes the new step's min_lot and
  // increment, and the new step points to this process from now on. An operation of another
  // scenario links the two networks.
  static void add_step(const Shared<MultiStepProcess>& process, const Shared<Operation>& operation);

  // The quantity one run of the process produces, the last step's single produce flow's
  // quantity_per (1.0 without steps or without produce flow; 0.0, logged, for a simultaneous
  // one). `locked_step` is a step the caller may hold locked: when it is the last step it is
  // not locked again and the answer is 1.0, as the caller asks only for a step without produce
  // flow. The caller does not hold the process, which is released before the step is locked.
  static double get_process_produce_per(const Shared<MultiStepProcess>& process,
                                        const Locked<Operation>* locked_step = nullptr);
};

}  // namespace supply
