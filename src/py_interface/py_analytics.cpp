/*
 * Two Python entry points convert their arguments, run work over a whole network and hand back
 * None or a dict. Both lead to levelize::update_sku_levels_with_scenario: one calls it directly
 * for the scenario it was given, the other passes it as a callback to run on the base scenario
 * before planning. Arguments are checked before that work starts. A planning error is not raised
 * but shows in the returned dict and in the log.
 */
#include "py_interface/py_analytics.h"

#include <string>

#include "core/log.h"
#include "models/scenario.h"
#include "py_interface/convert.h"
#include "py_interface/errors.h"
#include "scale/laptop_sc_scaled.h"
#include "utilities/levelize.h"

namespace supply::py {
namespace {

constexpr std::string_view kTarget = "supply::py_interface::network_objects";

}  // namespace

PyObject* levelize_supply_chain(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("levelize_supply_chain", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  // Testing the level first saves building the message when info logging is off.
  if (log::enabled(log::Level::Info)) {
    log::write(log::Level::Info, kTarget,
               "Now Levelizing supply chain for scenario: " + scenario_id);
  }
  levelize::update_sku_levels_with_scenario(scenario_id);
  return to_python::none();
}

PyObject* create_scaled_laptop_supply_chain(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"size", "plan_demands", "trace_level"};
  const auto args = call.bind("create_scaled_laptop_supply_chain", kNames, 1);
  const std::string size = convert::text(args[0], "size");
  // Left out means the default; an explicit None is not a bool and is refused.
  const bool plan_demands = args[1] == nullptr || convert::boolean(args[1], "plan_demands");
  const int32_t trace_level = args[2] == nullptr ? 0 : convert::i32(args[2], "trace_level");
  const Result<uint32_t> chains = laptop_sc_scaled::chains_for_size(size);
  // An unknown size raises ValueError with the lookup's own reason, before any network is built.
  if (!chains) raise_value_error(chains.error());

  // Levelling is handed over as a callback because it has to run between building and planning,
  // both of which happen inside this call.
  const laptop_sc_scaled::ScaledRunResult run = laptop_sc_scaled::create_scaled_laptop_supply_chain(
      {.chains = chains.value(),
       .plan_demands = plan_demands,
       .trace_level = trace_level,
       .before_planning = [] { levelize::update_sku_levels_with_scenario(kBaseScenario); }});
  // The error text goes just to the log; the Python caller sees planning_success in the dict.
  if (run.planning_error && log::enabled(log::Level::Info)) {
    log::write(log::Level::Info, kTarget, "Planning failed: " + *run.planning_error);
  }
  return to_python::dict({
      {"num_chains", to_python::i64(run.num_chains)},
      {"total_demands", to_python::i64(static_cast<int64_t>(run.total_demands))},
      {"skus_created", to_python::i64(static_cast<int64_t>(run.skus_created))},
      {"operations_created", to_python::i64(static_cast<int64_t>(run.operations_created))},
      {"demands_created", to_python::i64(static_cast<int64_t>(run.demands_created))},
      {"planning_success", to_python::boolean(run.planning_success())},
      {"execution_time_ms", to_python::i64(run.execution_time_ms)},
  });
}

}  // namespace supply::py
