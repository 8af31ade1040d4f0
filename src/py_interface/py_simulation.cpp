// PySimulation: the day-by-day stochastic simulation with min/max replenishment policies, and
// PySimulationMetrics, the read-only records its policy search returns.

#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "planning/specification.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/logger_config.h"
#include "utilities/simulation.h"

namespace supply::py {
namespace {

// Every replay installs the console logger at info level; once one is installed it says so on
// standard error and goes on.
void install_logger() {
  if (auto installed = logger_config::set_log_level(log::Level::Info); !installed) {
    console::write_stderr_line("Failed to configure logger: " + installed.error());
  }
}

// All four arguments are required. They are all converted from Python before the first date is
// parsed, so a wrongly typed horizon_days is reported ahead of a malformed start_date.
PyObject* simulation_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"start_date", "current_date", "end_date", "horizon_days"};
  const auto args = call.bind("PySimulation", kNames, 4);
  const std::string start_text = convert::text(args[0], "start_date");
  const std::string current_text = convert::text(args[1], "current_date");
  const std::string end_text = convert::text(args[2], "end_date");
  const int64_t horizon_days = convert::i64(args[3], "horizon_days");
  // Shared by the three dates so that each error names its own argument: a bad end_date gives
  // "Invalid end_date format: " followed by the parser's reason. The inner lambda captures by
  // reference, which works because name outlives the convert::date call.
  auto parse = [](const std::string& text, const char* name) {
    return convert::date(text, [&](const std::string& why) {
      return std::string("Invalid ") + name + " format: " + why;
    });
  };
  const Date start = parse(start_text, "start_date");
  const Date current = parse(current_text, "current_date");
  const Date end = parse(end_text, "end_date");
  // A negative horizon reaches the model as the huge count it stands for, as any other
  // horizon past the calendar's end: its first date arithmetic is then fatal.
  return new_instance(PySimulation{
      .simulation = Simulation::create(start, current, end, static_cast<uint64_t>(horizon_days))});
}

// A policy's quantities become an SKU's replenishment driver in every replay, where a
// non-finite one would poison the plans.
void require_finite_policy(const Simulation::Policy& policy) {
  // In a Policy, first is the threshold and second the maximum order quantity. The (min_threshold,
  // max_order_quantity) tuples from Python and the braces in simulation_add_policy follow the same
  // order.
  convert::require_finite(policy.first, "min_threshold");
  convert::require_finite(policy.second, "max_order_quantity");
}

// Takes the exclusive borrow because the simulation inside the wrapper is changed, and checks both
// numbers before the model is called, so a rejected policy leaves the simulation as it was.
PyObject* simulation_add_policy(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"sku_name", "min_threshold", "max_order_quantity"};
  auto& simulation = self_as<PySimulation>(self);
  ExclusiveBorrow borrow(simulation);
  const auto args = call.bind("add_sku_replenishment_policy", kNames, 3);
  const std::string sku_name = convert::text(args[0], "sku_name");
  const double min_threshold = convert::f64(args[1], "min_threshold");
  const double max_order_quantity = convert::f64(args[2], "max_order_quantity");
  // The braces build a temporary pair just for the check, so single and listed policies go through
  // the same test.
  require_finite_policy({min_threshold, max_order_quantity});
  simulation.simulation.add_sku_replenishment_policy(sku_name, min_threshold, max_order_quantity);
  return to_python::none();
}

// The whole list is converted and checked before the model sees any of it, so a bad entry cannot
// leave half a list behind. With [(10, 50), (nan, 80)] the first pair passes, the second is
// refused, and the SKU's earlier policies stay in place.
PyObject* simulation_add_policies(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"sku_name", "policies"};
  auto& simulation = self_as<PySimulation>(self);
  ExclusiveBorrow borrow(simulation);
  const auto args = call.bind("add_sku_replenishment_policies", kNames, 2);
  const std::string sku_name = convert::text(args[0], "sku_name");
  std::vector<Simulation::Policy> policies =
      convert::sequence(args[1], "policies", "a sequence of (min_threshold, max_order_quantity)",
                        [](PyObject* item) { return convert::f64_pair(item, "policies"); });
  // Has to run before the call below, which moves the vector away.
  for (const Simulation::Policy& policy : policies) require_finite_policy(policy);
  simulation.simulation.add_sku_replenishment_policies(sku_name, std::move(policies));
  return to_python::none();
}

// Replays the given demands against the SKUs of the base scenario. The arguments are not converted
// in order: trace_level is read first, and the demands are collected only after the logger and the
// SKU list are in place.
PyObject* simulation_run(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"demands", "trace_level"};
  auto& simulation = self_as<PySimulation>(self);
  ExclusiveBorrow borrow(simulation);
  const auto args = call.bind("run", kNames, 2);
  const int32_t trace_level = convert::i32(args[1], "trace_level");
  install_logger();
  Specification spec(2, trace_level);
  // Fetched again on each run, so SKUs added to the base scenario since the last run take part.
  const std::vector<Shared<SKU>> skus = SKU::get_all_skus_with_scenario(kBaseScenario);
  // Kept in a named local so that whatever the collection holds lives until the run below has
  // finished.
  const DemandCollection collection = demand_collection(args[0], "demands");
  simulation.simulation.run(collection.demands, spec, skus);
  return to_python::none();
}

PyObject* simulation_initialize(PyObject* self, const CallArgs& call) {
  auto& simulation = self_as<PySimulation>(self);
  ExclusiveBorrow borrow(simulation);
  call.bind_none("initialize");
  simulation.simulation.initialize();
  return to_python::none();
}

// Passes the current SKU list of the base scenario to the model, so SKUs created after an earlier
// run are covered too.
PyObject* simulation_reset(PyObject* self, const CallArgs& call) {
  auto& simulation = self_as<PySimulation>(self);
  ExclusiveBorrow borrow(simulation);
  call.bind_none("reset");
  simulation.simulation.reset(SKU::get_all_skus_with_scenario(kBaseScenario));
  return to_python::none();
}

// Copies one result record into a Python object and derives the percentage on the way. Despite its
// name, fill_rate is used as the satisfied quantity and not as a ratio: 45 satisfied of 60
// requested gives 45 / 60 * 100 = 75. The test for a quantity above zero avoids a division by
// zero, and it also sends a negative or NaN request to 0.
PyObject* new_metrics_instance(const SimulationMetrics& record) {
  // Satisfied over requested, as a percentage in 32-bit arithmetic; nothing requested gives 0.
  const float percentage = record.requested_quantity > 0.0f
                               ? record.fill_rate / record.requested_quantity * 100.0f
                               : 0.0f;
  return new_instance(PySimulationMetrics{
      .fill_rate = record.fill_rate,
      .requested_quantity = record.requested_quantity,
      .satisfaction_percentage = percentage,
      .lost_sales_cost = record.lost_sales_cost,
      .inventory_holding_cost = record.inventory_holding_cost,
  });
}

// Runs the policy search for one SKU and turns the simulation's result records into a list of
// metrics objects, in the same order. The exclusive borrow lasts until the return, so it covers
// both the search and the reading of its results.
PyObject* simulation_invoke_with_sku_policies(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"selected_sku_name", "demands"};
  auto& simulation = self_as<PySimulation>(self);
  ExclusiveBorrow borrow(simulation);
  const auto args = call.bind("invoke_with_sku_policies", kNames, 2);
  const std::string sku_name = convert::text(args[0], "selected_sku_name");
  install_logger();
  const DemandCollection collection = demand_collection(args[1], "demands");
  simulation.simulation.invoke_with_sku_policies(sku_name, collection.demands);
  const std::vector<SimulationMetrics>& results = simulation.simulation.results();
  // The list is created at its final size with empty slots, so each slot must be filled before the
  // list reaches Python code.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(results.size()));
  // PyList_New has already set the Python error, so the exception only has to carry the failure
  // out.
  if (list == nullptr) throw PythonErrorAlreadySet{};
  for (size_t i = 0; i < results.size(); ++i) {
    PyObject* item = nullptr;
    try {
      item = new_metrics_instance(results[i]);
    } catch (...) {
      // Releases the half-built list together with the items stored so far. If the second of three
      // records fails, slot 0 is filled and slots 1 and 2 are still null, which list deallocation
      // accepts.
      Py_DECREF(list);
      throw;
    }
    // Takes over the reference to item, so there is no matching Py_DECREF. The macro does not
    // release a previous occupant, which is fine for a new list whose slots are still empty.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  // The caller receives the only reference made here.
  return list;
}

// In each docstring the part before the "--" line is what CPython exposes as the text signature,
// and the rest becomes the visible documentation. The table must have static storage because the
// method descriptors keep pointing into it.
PyMethodDef simulation_methods[] = {
    method<simulation_add_policy>(
        "add_sku_replenishment_policy",
        "add_sku_replenishment_policy($self, sku_name, min_threshold, max_order_quantity)\n--\n\n"
        "Add a single replenishment policy for a SKU\n\n"
        "Args:\n"
        "    sku_name (str): Name of the SKU\n"
        "    min_threshold (float): Stock level that triggers a replenishment\n"
        "    max_order_quantity (float): Level to replenish up to"),
    method<simulation_add_policies>(
        "add_sku_replenishment_policies",
        "add_sku_replenishment_policies($self, sku_name, policies)\n--\n\n"
        "Add multiple replenishment policies for a SKU\n\n"
        "Args:\n"
        "    sku_name (str): Name of the SKU\n"
        "    policies (list): List of (min_threshold, max_order_quantity) tuples; replaces the\n"
        "        SKU's earlier policies"),
    method<simulation_run>("run",
                           "run($self, demands, trace_level)\n--\n\n"
                           "Run the simulation with the given demands\n\n"
                           "Args:\n"
                           "    demands (list): List of PyDemand objects\n"
                           "    trace_level (int): Level of trace output (0-2)"),
    method<simulation_initialize>("initialize",
                                  "initialize($self)\n--\n\n"
                                  "Initialize the simulation\n\n"
                                  "Levels the network and marks its most upstream SKUs, once."),
    method<simulation_reset>("reset",
                             "reset($self)\n--\n\n"
                             "Reset the simulation\n\n"
                             "Returns the network to its unplanned state and the current date to "
                             "the start date."),
    method<simulation_invoke_with_sku_policies>(
        "invoke_with_sku_policies",
        "invoke_with_sku_policies($self, selected_sku_name, demands)\n--\n\n"
        "Run the simulation with policies for a specific SKU and return metrics\n\n"
        "Args:\n"
        "    selected_sku_name (str): Name of the SKU whose policies are tried\n"
        "    demands (list): List of PyDemand objects\n\n"
        "Returns:\n"
        "    list: One metrics object per result record, with the attributes\n"
        "        fill_rate (float), requested_quantity (float), satisfaction_percentage (float),\n"
        "        lost_sales_cost (float) and inventory_holding_cost (float)"),
    {nullptr, nullptr, 0, nullptr},
};

// One getter body for all the metrics: the member pointer is a template argument, so each field
// gets its own plain function that a property table can hold.
template <float PySimulationMetrics::*Field>
PyObject* metrics_field(PyObject* self) {
  auto& metrics = self_as<PySimulationMetrics>(self);
  SharedBorrow borrow(metrics);
  // Widening to double is exact but shows the 32-bit rounding: a stored 0.1f reads as
  // 0.10000000149011612 in Python.
  return to_python::f64(static_cast<double>(metrics.*Field));
}

PyGetSetDef metrics_properties[] = {
    {"fill_rate", getter<metrics_field<&PySimulationMetrics::fill_rate>>, nullptr, nullptr,
     nullptr},
    {"requested_quantity", getter<metrics_field<&PySimulationMetrics::requested_quantity>>, nullptr,
     nullptr, nullptr},
    {"satisfaction_percentage",
     getter<metrics_field<&PySimulationMetrics::satisfaction_percentage>>, nullptr, nullptr,
     nullptr},
    {"lost_sales_cost", getter<metrics_field<&PySimulationMetrics::lost_sales_cost>>, nullptr,
     nullptr, nullptr},
    {"inventory_holding_cost", getter<metrics_field<&PySimulationMetrics::inventory_holding_cost>>,
     nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void define_simulation_class(nb::handle type) {
  install_constructor<simulation_new>(type);
  install_members(type, {.methods = simulation_methods});
}

// Installs no constructor and only read-only properties, because the instances are made by
// new_metrics_instance.
void define_simulation_metrics_class(nb::handle type) {
  install_members(type, {.properties = metrics_properties});
}

}  // namespace supply::py
