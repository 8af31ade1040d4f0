#pragma once
// The module's 15 classes: their wrapper structs, their one-time creation, and the helpers
// that move wrappers between C++ and Python.
//
// A wrapper holds a shared handle to a model object together with the object's network
// (NetworkHandle, models/network.h), plus, for some, a copy of its name made when the wrapper
// is made: an object kept by Python after its scenario is deleted keeps its whole network, so
// everything it reaches stays too. Results are returned by value, so every result is a new
// Python object, as the API promises.

#include <nanobind/nanobind.h>

#include <memory>
#include <string>
#include <vector>

#include "core/locked.h"
#include "models/alternate_operation.h"
#include "models/demand.h"
#include "models/location.h"
#include "models/multi_step_process.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/product.h"
#include "models/resource.h"
#include "models/scenario.h"
#include "models/sku.h"
#include "planning/demand_planner.h"
#include "py_interface/call.h"
#include "utilities/landed_cost.h"
#include "utilities/simulation.h"

namespace supply::py {

namespace nb = nanobind;

struct PySKU : Borrowable {
  std::string name;
  NetworkHandle<SKU> handle;
};
struct PyLocation : Borrowable {
  std::string name;
  NetworkHandle<Location> handle;
};
struct PyOperation : Borrowable {
  std::string name;
  NetworkHandle<Operation> handle;
};
struct PyOperationPlan : Borrowable {
  NetworkHandle<OperationPlan> handle;
};
struct PyDemand : Borrowable {
  NetworkHandle<Demand> handle;
};
// A demand plan never changes once made: the copy answers as the plan does, also after the
// plan has left its demand's list or its scenario is gone.
struct PyDemandPlan : Borrowable {
  DemandPlan plan;
};
struct PyResource : Borrowable {
  std::string name;
  NetworkHandle<Resource> handle;
};
struct PyDemandPlanner : Borrowable {
  // Behind a pointer: the planner's store is move-only, which nanobind cannot tell from its
  // containers' copy constructors.
  std::unique_ptr<DemandPlanner> planner;
};
struct PyMultiStepProcess : Borrowable {
  std::string name;
  NetworkHandle<MultiStepProcess> handle;
};
struct PyAlternateOperation : Borrowable {
  std::string name;
  NetworkHandle<AlternateOperation> handle;
};
struct PySimulation : Borrowable {
  Simulation simulation;
};
struct PyScenario : Borrowable {
  std::string id;
  Shared<Scenario> handle;
};
struct PyProduct : Borrowable {
  std::string id;
  NetworkHandle<Product> handle;
};
// A copy of one row, its total recomputed from its nine costs.
struct PyLandedCostRow : Borrowable {
  LandedCostRow row;
};
struct PySimulationMetrics : Borrowable {
  float fill_rate = 0.0f;
  float requested_quantity = 0.0f;
  float satisfaction_percentage = 0.0f;
  float lost_sales_cost = 0.0f;
  float inventory_holding_cost = 0.0f;
};

// The 14 exported classes in the order the module lists them. PySimulationMetrics is made
// with them but stays out of the module.
inline constexpr const char* kExportedClassNames[] = {
    "PySKU",        "PyLocation", "PyOperation",     "PyOperationPlan",    "PyDemand",
    "PyDemandPlan", "PyResource", "PyDemandPlanner", "PyMultiStepProcess", "PyAlternateOperation",
    "PySimulation", "PyScenario", "PyProduct",       "PyLandedCostRow"};

// Makes the 15 class objects on the first call in the process; later calls do nothing.
// Returns the scope that holds them (module "builtins", never put in sys.modules).
nb::handle class_scope();

// Adds the 14 exported classes to `module`, in order.
void add_classes(PyObject* module);

// The wrapper inside `self`; raises TypeError for an object whose constructor never ran.
template <class T>
T& self_as(PyObject* self) {
  if (!nb::inst_ready(self)) {
    raise_type_error(std::string("'") + Py_TYPE(self)->tp_name + "' object is not initialised");
  }
  return *nb::inst_ptr<T>(self);
}

// An argument that must be an object of exactly this class.
template <class T>
T& argument_as(PyObject* object, const char* argument) {
  if (object == nullptr || !nb::isinstance<T>(object) || !nb::inst_ready(object)) {
    raise_type_error(std::string("argument '") + argument + "': expected " +
                     nb::type_name(nb::type<T>()).c_str() + ", got '" +
                     (object == nullptr ? "nothing" : Py_TYPE(object)->tp_name) + "'");
  }
  return *nb::inst_ptr<T>(object);
}

// A new Python object holding the wrapper.
template <class T>
PyObject* new_instance(T&& wrapper) {
  return nb::cast(std::forward<T>(wrapper), nb::rv_policy::move).release().ptr();
}

// A new Python list of new objects, one per wrapper, in order.
template <class T>
PyObject* new_list(std::vector<T> wrappers) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(wrappers.size()));
  if (list == nullptr) throw PythonErrorAlreadySet{};
  for (size_t i = 0; i < wrappers.size(); ++i) {
    PyObject* item = nullptr;
    try {
      item = new_instance(std::move(wrappers[i]));
    } catch (...) {
      Py_DECREF(list);
      throw;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// Member installation on a class object made by class_scope().
struct ClassMembers {
  PyMethodDef* methods = nullptr;     // null-terminated; METH_STATIC entries become staticmethods
  PyGetSetDef* properties = nullptr;  // null-terminated
};
void install_members(nb::handle type, const ClassMembers& members);

// Constructors: the class object's call and __new__ run `Impl` with the type as self.
template <FunctionImpl Impl>
PyObject* construct_vectorcall(PyObject* type, PyObject* const* args, size_t nargsf,
                               PyObject* kwnames) noexcept {
  return fastcall<Impl>(type, args, static_cast<Py_ssize_t>(nargsf), kwnames);
}
PyObject* call_with_tuple(vectorcallfunc function, PyObject* self, PyObject* args,
                          PyObject* kwargs);
template <FunctionImpl Impl>
PyObject* construct_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return call_with_tuple(&construct_vectorcall<Impl>, reinterpret_cast<PyObject*>(type), args,
                         kwargs);
}
void install_constructor(nb::handle type, vectorcallfunc vectorcall, newfunc new_function);

template <FunctionImpl Impl>
void install_constructor(nb::handle type) {
  install_constructor(type, &construct_vectorcall<Impl>, &construct_new<Impl>);
}

// Class-area definitions, each in the file of its area.
void define_sku_class(nb::handle type);
void define_location_class(nb::handle type);
void define_operation_class(nb::handle type);
void define_product_class(nb::handle type);
void define_alternate_operation_class(nb::handle type);
void define_operation_plan_class(nb::handle type);
void define_resource_class(nb::handle type);
void define_multi_step_process_class(nb::handle type);
void define_demand_class(nb::handle type);
void define_demand_plan_class(nb::handle type);
void define_demand_planner_class(nb::handle type);
void define_scenario_class(nb::handle type);
void define_simulation_class(nb::handle type);
void define_simulation_metrics_class(nb::handle type);
void define_landed_cost_row_class(nb::handle type);

// The scenario listing lines; PyScenario's static method and the module function share it.
PyObject* get_all_scenarios(PyObject* self, const CallArgs& call);

// New wrappers around model handles (the name is copied under the object's lock).
PyObject* new_sku_instance(Shared<SKU> handle);
PyObject* new_operation_instance(Shared<Operation> handle);
PyObject* new_operation_plan_instance(Shared<OperationPlan> handle);
PyObject* new_resource_instance(Shared<Resource> handle);
PyObject* new_multi_step_process_instance(Shared<MultiStepProcess> handle);
PyObject* new_demand_instance(Shared<Demand> handle);

// The demands of a collection argument, in sequence order, with their networks: the call keeps
// those while it plans, so that what planning reaches of a deleted scenario's network stays
// however Python threads let go of their wrappers meanwhile.
struct DemandCollection {
  std::vector<Shared<Demand>> demands;
  std::vector<std::shared_ptr<Network>> networks;  // each once in a row; mostly just one
};

// A demand collection: a list, a tuple or any collections.abc.Sequence (anything else raises
// TypeError naming the argument). Elements that are not PyDemand objects are skipped;
// iteration stops quietly at the first error, so a sequence whose items keep failing cannot
// hold the call forever.
DemandCollection demand_collection(PyObject* object, const char* argument);

}  // namespace supply::py
