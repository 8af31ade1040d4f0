// The module functions, in the fixed order in which the module lists them.

#include "py_interface/module_functions.h"

#include <string>
#include <vector>

#include "models/demand.h"
#include "models/location.h"
#include "models/multi_step_process.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/product.h"
#include "models/resource.h"
#include "models/sku.h"
#include "py_interface/call.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/logger_config.h"
#include "py_interface/py_analytics.h"
#include "py_interface/py_graph.h"
#include "py_interface/py_landed_cost.h"
#include "py_interface/py_measures.h"
#include "py_interface/py_periods.h"
#include "py_interface/py_web.h"
#include "utilities/common.h"

namespace supply::py {
namespace {

// The ids of a scenario's objects of one kind, read under one hold of its network.
template <class T>
std::vector<std::string> ids_in(std::string_view scenario_id,
                                std::vector<Shared<T>> (*list)(std::string_view)) {
  // Held until the function returns, so the listing and the ids come from one state of the
  // network. The result is plain strings: the callers build their Python list after the hold has
  // ended, because making Python objects can run code that calls into the module again on this
  // thread.
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  std::vector<std::string> ids;
  // The temporary lock lasts to the end of the statement, so one object is locked at a time.
  for (const auto& handle : list(scenario_id)) ids.push_back(handle->lock()->id);
  return ids;
}

PyObject* get_all_products(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("get_all_products", kNames, 0);
  // An owned copy, so the views of it passed on below do not depend on the Python argument.
  const std::string scenario_id = convert::scenario_id(args[0]);
  // T is deduced from the listing function, which must therefore take a string_view and return a
  // vector of Shared<T>; T needs an `id` member.
  return to_python::str_list(ids_in(scenario_id, &Product::get_all_products_with_scenario));
}

PyObject* get_all_locations(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("get_all_locations", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  return to_python::str_list(ids_in(scenario_id, &Location::get_all_locations_with_scenario));
}

// Wrappers of a scenario's objects of one kind, their names read under one hold of its
// network; the Python objects are made after it.
template <class Wrapper, class T>
PyObject* wrapper_list(std::string_view scenario_id,
                       std::vector<Shared<T>> (*list)(std::string_view),
                       std::string T::*name_field = &T::name) {
  // Declared outside the block so that it outlives the hold, which ends with the block.
  std::vector<Wrapper> wrappers;
  {
    const NetworkAccess network(scenario_id, NetworkUse::Read);
    const std::vector<Shared<T>> handles = list(scenario_id);
    wrappers.reserve(handles.size());
    for (const auto& handle : handles) {
      // The name is copied while the object is locked, so the wrapper keeps this text if the
      // object's own name changes later. A Wrapper type needs the fields `name` and `handle`,
      // declared in that order, for this initialiser to compile.
      wrappers.push_back(Wrapper{.name = (*handle->lock()).*name_field, .handle = handle});
    }
  }
  return new_list(std::move(wrappers));
}

PyObject* get_all_skus(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("get_all_skus", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  // Names and handles straight from the table under one read of it; no SKU is locked.
  std::vector<PySKU> wrappers;
  // The callback runs while the table is being read, so it collects only C++ wrappers; the Python
  // objects follow once the read is over.
  SKU::read_table_with_scenario(scenario_id, [&](const SKU::Rows& skus) {
    wrappers.reserve(skus.size());
    // The name arrives as a view, so the wrapper makes its own string. The result keeps the order
    // of the table's index.
    skus.for_each_in_index_order([&](std::string_view name, SkuId id) {
      wrappers.push_back(PySKU{.name = std::string(name), .handle = skus.row(id)});
    });
  });
  return new_list(std::move(wrappers));
}

PyObject* get_all_operations(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("get_all_operations", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  // The wrapper type has to be spelled out, as no argument mentions it; the model type follows
  // from the listing function. The name is read from the default member, `name`.
  return wrapper_list<PyOperation>(scenario_id, &Operation::get_all_operations_with_scenario);
}

PyObject* get_all_multi_step_processes(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("get_all_multi_step_processes", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  // Passes the member that holds the name, since it is not the default `name`. The default
  // argument is instantiated only when it is used, so a model type that passes another member
  // needs no `name` at all.
  return wrapper_list<PyMultiStepProcess>(
      scenario_id, &MultiStepProcess::get_all_multi_step_processes_with_scenario,
      &MultiStepProcess::process_name);
}

PyObject* get_all_resources(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("get_all_resources", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  return wrapper_list<PyResource>(scenario_id, &Resource::get_all_resources_with_scenario,
                                  &Resource::resource_name);
}

PyObject* get_all_demands(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("get_all_demands", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  std::vector<PyDemand> wrappers;
  // PyDemand has no name field, so nothing is read from the demands here and this function takes
  // no hold, unlike wrapper_list. Each handle is moved into its wrapper, which leaves the listed
  // one unusable.
  for (auto& handle : Demand::get_all_demands_with_scenario(scenario_id)) {
    wrappers.push_back(PyDemand{.handle = std::move(handle)});
  }
  return new_list(std::move(wrappers));
}

PyObject* reset_network(PyObject*, const CallArgs& call) {
  // Stands before the reset, so that a call with wrong arguments fails while the model is still
  // untouched.
  call.bind_none("reset_network");
  common::reset_network_elements();
  return to_python::none();
}

PyObject* get_products_at_location(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"location_id", "scenario_id"};
  // The entries of args follow kNames: index 0 is location_id, index 1 scenario_id. A change to
  // the order of the names has to change the indices below as well.
  const auto args = call.bind("get_products_at_location", kNames, 1);
  // The location has no default: None raises TypeError here, while None for the scenario selects
  // "Base".
  const std::string location_id = convert::text(args[0], "location_id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  return to_python::str_list(SKU::get_products_at_location_with_scenario(location_id, scenario_id));
}

PyObject* get_locations_for_product(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"product_id", "scenario_id"};
  const auto args = call.bind("get_locations_for_product", kNames, 1);
  const std::string product_id = convert::text(args[0], "product_id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  // The lookup returns finished strings, so the list is built from copies and touches no model
  // object.
  return to_python::str_list(SKU::get_locations_for_product_with_scenario(product_id, scenario_id));
}

// Python's own lower-casing, so that every letter is folded, not only the ASCII ones.
std::string python_lower(PyObject* text) {
  // A subclass of str may override lower() and return anything, so the result is converted with
  // the full type check rather than taken as a str.
  PyObject* lowered = PyObject_CallMethod(text, "lower", nullptr);
  if (lowered == nullptr) throw PythonErrorAlreadySet{};
  std::string result;
  try {
    result = convert::text(lowered, "level");
  } catch (...) {
    // The conversion throws for a result that is not a str or has no UTF-8 form, so the reference
    // is released on this path as well as on the normal one.
    Py_DECREF(lowered);
    throw;
  }
  Py_DECREF(lowered);
  return result;
}

PyObject* set_log_level(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"level"};
  const auto args = call.bind("set_log_level", kNames, 1);
  // Converted before lower() is called, so that 5 raises the TypeError that names the argument
  // instead of an AttributeError. It also keeps the caller's spelling for the message: "Loud" is
  // looked up as "loud" but reported as "Loud".
  const std::string given = convert::text(args[0], "level");
  const auto level = log::parse_level(python_lower(args[0]));
  if (!level) {
    raise_value_error("Invalid log level: " + given +
                      ". Must be one of: info, debug, trace, warn, error, off");
  }
  // The global limit is set before the install is tried, so this RuntimeError does not mean that
  // the level stayed as it was. With a logger already installed, a call with "debug" raises and
  // still leaves the limit at debug.
  if (auto installed = logger_config::set_log_level(*level); !installed) {
    raise_runtime_error("Failed to set log level: " + installed.error());
  }
  return to_python::none();
}

// Python function objects keep a pointer to their entry, so the table must last as long as the
// process. In each docstring the part before "--" is the signature that Python's introspection
// reads; it must start with the function's exact name. The all-null entry ends the table, so new
// functions go above it, at the place where the module should list them.
PyMethodDef function_table[] = {
    method<reset_network>("reset_network",
                          "reset_network()\n--\n\n"
                          "Reset all SKUs, Operations and Resources in the system"),
    method<get_all_products>("get_all_products",
                             "get_all_products(scenario_id=None)\n--\n\n"
                             "Get all products in a specific scenario"),
    method<get_all_locations>("get_all_locations",
                              "get_all_locations(scenario_id=None)\n--\n\n"
                              "Get all locations in a specific scenario"),
    method<get_all_skus>("get_all_skus",
                         "get_all_skus(scenario_id=None)\n--\n\nGet all SKUs in the system"),
    method<get_all_operations>(
        "get_all_operations",
        "get_all_operations(scenario_id=None)\n--\n\nGet all Operations in the system"),
    method<get_all_multi_step_processes>("get_all_multi_step_processes",
                                         "get_all_multi_step_processes(scenario_id=None)\n--\n\n"
                                         "Get all MultiStepProcesses in the system"),
    method<get_all_resources>(
        "get_all_resources",
        "get_all_resources(scenario_id=None)\n--\n\nGet all Resources in the system"),
    method<get_all_demands>("get_all_demands",
                            "get_all_demands(scenario_id=None)\n--\n\nGet all demands"),
    method<get_all_periods>("get_all_periods", "get_all_periods()\n--\n\n"),
    method<get_period>("get_period", "get_period(period_id)\n--\n\n"),
    method<clear_periods>("clear_periods", "clear_periods()\n--\n\n"),
    method<set_periods>("set_periods", "set_periods(period_dict)\n--\n\n"),
    method<start_web_service>("start_web_service",
                              "start_web_service()\n--\n\nStart the supply plan web service"),
    method<levelize_supply_chain>("levelize_supply_chain",
                                  "levelize_supply_chain(scenario_id=None)\n--\n\n"
                                  "Levelize supply chain SKUs to determine their hierarchy level"),
    method<set_log_level>("set_log_level",
                          "set_log_level(level)\n--\n\n"
                          "Set the logging level for the application"),
    method<get_products_at_location>(
        "get_products_at_location",
        "get_products_at_location(location_id, scenario_id=None)\n--\n\n"
        "Get all products at a specific location for a given scenario"),
    method<get_locations_for_product>(
        "get_locations_for_product",
        "get_locations_for_product(product_id, scenario_id=None)\n--\n\n"
        "Get all locations for a specific product in a given scenario"),
    method<create_scaled_laptop_supply_chain>(
        "create_scaled_laptop_supply_chain",
        "create_scaled_laptop_supply_chain(size, plan_demands=True, trace_level=0)\n--\n\n"
        "Create a scaled laptop supply chain network (service-style function)\n\n"
        "This matches the behavior of the /supply-chain/create web endpoint.\n"
        "Use this when you want comprehensive metrics and size-based scaling."),
    method<get_all_scenarios>("get_all_scenarios",
                              "get_all_scenarios()\n--\n\nGet all scenario IDs in the system"),
    method<merge_supply_chain_scenarios>("merge_supply_chain_scenarios",
                                         kMergeSupplyChainScenariosDoc),
    method<get_sku_daily_measures>("get_sku_daily_measures", kGetSkuDailyMeasuresDoc),
    method<get_multiple_sku_daily_measures>("get_multiple_sku_daily_measures",
                                            kGetMultipleSkuDailyMeasuresDoc),
    method<calculate_landed_costs>("calculate_landed_costs",
                                   "calculate_landed_costs(scenario_id=None)\n--\n\n"),
    method<calculate_landed_costs_bulk>(
        "calculate_landed_costs_bulk",
        "calculate_landed_costs_bulk(scenario_id=None)\n--\n\n"
        "Fast bulk transfer of landed costs as columnar data, for creating a data frame directly.\n"
        "Returns a dict of 22 lists, one per row field, all of the same length.\n"
        "5-10x faster than calculate_landed_costs: no Python object is made per row."),
    method<calculate_landed_costs_for_product_location>(
        "calculate_landed_costs_for_product_location",
        "calculate_landed_costs_for_product_location(product, location, scenario_id=None)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Hands out the table itself, not a copy. No length goes with it: a reader walks on until the
// entry with a null name.
PyMethodDef* module_functions() {
  return function_table;
}

}  // namespace supply::py
