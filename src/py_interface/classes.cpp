/*
 * Creates the Python types once in a private scope, publishes the exported ones in a module and
 * fills their slots and members. Each type starts with slots that refuse construction;
 * install_constructor can then replace them, so it must run after make_class. install_members adds
 * methods and properties from null-terminated tables, and call_with_tuple lets a tuple-and-dict
 * call reach a vectorcall function. CPython failures are thrown as PythonErrorAlreadySet with the
 * Python error left set, except in call_with_tuple, which returns null.
 */
#include "py_interface/classes.h"

#include <vector>

namespace supply::py {
namespace {

PyObject* no_constructor_vectorcall(PyObject*, PyObject* const*, size_t, PyObject*) noexcept {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

PyObject* no_constructor_new(PyTypeObject*, PyObject*, PyObject*) noexcept {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// __new__ builds the whole object, so __init__ has nothing left to do.
int accept_init(PyObject*, PyObject*, PyObject*) noexcept {
  return 0;
}

// Both creation slots are set so that a call through tp_vectorcall and one through tp_new fail
// alike. They are written directly, so PyType_Modified must follow to drop what CPython has cached
// for the type.
void set_no_constructor(nb::handle type) {
  auto* object = reinterpret_cast<PyTypeObject*>(type.ptr());
  object->tp_vectorcall = &no_constructor_vectorcall;
  object->tp_new = &no_constructor_new;
  PyType_Modified(object);
}

template <class T>
nb::handle make_class(nb::handle scope, const char* name, const char* doc) {
  nb::class_<T> cls(scope, name, nb::is_final(), doc);
  set_no_constructor(cls);
  // cls gives up its reference here; the type lives on as an attribute of the scope.
  return cls;
}

nb::handle build_classes() {
  // A private scope named "builtins": the classes report it as their module, and it is the only
  // place that holds PySimulationMetrics.
  PyObject* scope = PyModule_New("builtins");
  if (scope == nullptr) throw PythonErrorAlreadySet{};
  nb::handle s(scope);
  define_sku_class(make_class<PySKU>(s, "PySKU", "PySKU(name)\n--\n\n"));
  define_location_class(make_class<PyLocation>(
      s, "PyLocation", "PyLocation(id, location_type=\"Internal\", scenario_id=None)\n--\n\n"));
  define_operation_class(make_class<PyOperation>(
      s, "PyOperation",
      "PyOperation(name, lead_time, min_lot, increment, scenario_id=None)\n--\n\n"));
  define_operation_plan_class(make_class<PyOperationPlan>(s, "PyOperationPlan", nullptr));
  define_demand_class(make_class<PyDemand>(
      s, "PyDemand",
      "PyDemand(id, quantity, request_date, max_lateness, sku, scenario_id=None)\n--\n\n"));
  define_demand_plan_class(make_class<PyDemandPlan>(s, "PyDemandPlan", nullptr));
  define_resource_class(
      make_class<PyResource>(s, "PyResource", "PyResource(name, scenario_id=None)\n--\n\n"));
  define_demand_planner_class(
      make_class<PyDemandPlanner>(s, "PyDemandPlanner", "PyDemandPlanner()\n--\n\n"));
  define_multi_step_process_class(make_class<PyMultiStepProcess>(
      s, "PyMultiStepProcess",
      "PyMultiStepProcess(name, lead_time, min_lot, increment, scenario_id=None)\n--\n\n"));
  define_alternate_operation_class(make_class<PyAlternateOperation>(
      s, "PyAlternateOperation", "PyAlternateOperation(name)\n--\n\n"));
  define_simulation_class(make_class<PySimulation>(
      s, "PySimulation", "PySimulation(start_date, current_date, end_date, horizon_days)\n--\n\n"));
  define_scenario_class(make_class<PyScenario>(
      s, "PyScenario", "PyScenario(id, parent_id=None, description=None)\n--\n\n"));
  define_product_class(
      make_class<PyProduct>(s, "PyProduct", "PyProduct(id, scenario_id=None)\n--\n\n"));
  define_landed_cost_row_class(make_class<PyLandedCostRow>(s, "PyLandedCostRow", nullptr));
  define_simulation_metrics_class(
      make_class<PySimulationMetrics>(s, "PySimulationMetrics", nullptr));
  // The handle does not count references, so the one from PyModule_New passes to the caller.
  return s;
}

}  // namespace

nb::handle class_scope() {
  // Made once per process, never freed; a failure leaves nothing cached so a retry can report it.
  static nb::handle scope;
  if (!scope.is_valid()) scope = build_classes();
  return scope;
}

void add_classes(PyObject* module) {
  nb::handle scope = class_scope();
  for (const char* name : kExportedClassNames) {
    PyObject* cls = PyObject_GetAttrString(scope.ptr(), name);
    if (cls == nullptr) throw PythonErrorAlreadySet{};
    const int status = PyModule_AddObjectRef(module, name, cls);
    // PyModule_AddObjectRef takes a reference of its own on success and none on failure, so ours
    // is dropped before the status is tested.
    Py_DECREF(cls);
    if (status < 0) throw PythonErrorAlreadySet{};
  }
}

// CPython's functions and descriptors keep pointers to the table entries, so both tables must
// outlive the type. A null table is skipped.
void install_members(nb::handle type, const ClassMembers& members) {
  auto* object = reinterpret_cast<PyTypeObject*>(type.ptr());
  for (PyMethodDef* def = members.methods; def != nullptr && def->ml_name != nullptr; ++def) {
    PyObject* attribute = nullptr;
    if (def->ml_flags & METH_STATIC) {
      PyMethodDef* plain = def;
      // This clears the flag in the caller's table itself, so a second pass over the same table
      // would take the method for an instance method.
      plain->ml_flags &= ~METH_STATIC;
      PyObject* function = PyCFunction_NewEx(plain, nullptr, nullptr);
      if (function == nullptr) throw PythonErrorAlreadySet{};
      attribute = PyStaticMethod_New(function);
      Py_DECREF(function);
    } else {
      attribute = PyDescr_NewMethod(object, def);
    }
    if (attribute == nullptr) throw PythonErrorAlreadySet{};
    const int status = PyObject_SetAttrString(type.ptr(), def->ml_name, attribute);
    Py_DECREF(attribute);
    if (status < 0) throw PythonErrorAlreadySet{};
  }
  for (PyGetSetDef* def = members.properties; def != nullptr && def->name != nullptr; ++def) {
    PyObject* attribute = PyDescr_NewGetSet(object, def);
    if (attribute == nullptr) throw PythonErrorAlreadySet{};
    const int status = PyObject_SetAttrString(type.ptr(), def->name, attribute);
    Py_DECREF(attribute);
    if (status < 0) throw PythonErrorAlreadySet{};
  }
}

// Lays the arguments out as vectorcall expects: f(1, 2, x=3) gives the stack {1, 2, 3}, the names
// ('x',) and a positional count of 2. The stack borrows its references from args and kwargs, which
// must stay alive through the call.
PyObject* call_with_tuple(vectorcallfunc function, PyObject* self, PyObject* args,
                          PyObject* kwargs) {
  const Py_ssize_t positional = args == nullptr ? 0 : PyTuple_GET_SIZE(args);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  std::vector<PyObject*> stack;
  stack.reserve(static_cast<size_t>(positional + keywords));
  for (Py_ssize_t i = 0; i < positional; ++i) stack.push_back(PyTuple_GET_ITEM(args, i));
  PyObject* kwnames = nullptr;
  if (keywords > 0) {
    kwnames = PyTuple_New(keywords);
    if (kwnames == nullptr) return nullptr;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    Py_ssize_t k = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      // PyTuple_SET_ITEM steals a reference while PyDict_Next only lends one. Name and value are
      // added in the same pass, so they stay in step.
      Py_INCREF(key);
      PyTuple_SET_ITEM(kwnames, k++, key);
      stack.push_back(value);
    }
  }
  // The count carries no PY_VECTORCALL_ARGUMENTS_OFFSET, as there is no spare slot before the
  // stack.
  PyObject* result = function(self, stack.data(), static_cast<size_t>(positional), kwnames);
  Py_XDECREF(kwnames);
  return result;
}

// Replaces the refusing slots. Either creation route may be used, so both functions must build an
// equally complete object.
void install_constructor(nb::handle type, vectorcallfunc vectorcall, newfunc new_function) {
  auto* object = reinterpret_cast<PyTypeObject*>(type.ptr());
  object->tp_vectorcall = vectorcall;
  object->tp_new = new_function;
  object->tp_init = &accept_init;
  PyType_Modified(object);
}

}  // namespace supply::py
