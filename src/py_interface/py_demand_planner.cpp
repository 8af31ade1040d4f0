// PyDemandPlanner: plans demand collections, constrained or unconstrained, and undoes the
// unconstrained runs it kept.

#include <memory>
#include <string>
#include <vector>

#include "models/demand.h"
#include "planning/demand_planner.h"
#include "planning/specification.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"

namespace supply::py {
namespace {

// collections.abc.Sequence, looked up on first need and kept for the process; a failed
// lookup is not kept, so the next call reports its own error.
PyObject* sequence_abc() {
  static PyObject* sequence = nullptr;
  if (sequence != nullptr) return sequence;
  PyObject* abc = PyImport_ImportModule("collections.abc");
  if (abc == nullptr) throw PythonErrorAlreadySet{};
  // The attribute is a reference of its own, so the module is released before the result is
  // checked and both outcomes give it up. The reference to Sequence is never released.
  sequence = PyObject_GetAttrString(abc, "Sequence");
  Py_DECREF(abc);
  if (sequence == nullptr) throw PythonErrorAlreadySet{};
  return sequence;
}

// Lists and tuples, subclasses included, pass without the import. Anything else must derive from
// Sequence or be registered with it, so a set or a generator is refused.
bool is_sequence(PyObject* object) {
  if (PyList_Check(object) || PyTuple_Check(object)) return true;
  const int found = PyObject_IsInstance(object, sequence_abc());
  if (found < 0) throw PythonErrorAlreadySet{};
  return found == 1;
}

// Skips an item that is not a PyDemand, or whose instance is not ready, without an error: a list
// of two demands and a None yields two demands.
void add_if_demand(PyObject* item, DemandCollection& collection) {
  if (!nb::isinstance<PyDemand>(item) || !nb::inst_ready(item)) return;
  const NetworkHandle<Demand>& handle = nb::inst_ptr<PyDemand>(item)->handle;
  collection.demands.push_back(handle.object());
  const std::shared_ptr<Network>& network = handle.network();
  // Compares with the last network only, so a run of demands from one network adds it once, while
  // networks met in the order A, B, A give three entries. The entries therefore do not line up
  // with the demands by index.
  if (network && (collection.networks.empty() || collection.networks.back() != network)) {
    collection.networks.push_back(network);
  }
}

}  // namespace

DemandCollection demand_collection(PyObject* object, const char* argument) {
  if (object == nullptr || !is_sequence(object)) {
    raise_type_error(std::string("argument '") + argument + "': expected a sequence, got '" +
                     (object == nullptr ? "nothing" : Py_TYPE(object)->tp_name) + "'");
  }
  DemandCollection collection;
  // Exact types only: a subclass may define its own iteration, so it takes the iterator path
  // below.
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    // Their items are read without running Python code, so the size cannot change meanwhile.
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
    PyObject** items = PySequence_Fast_ITEMS(object);
    collection.demands.reserve(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) add_if_demand(items[i], collection);
    return collection;
  }
  PyObject* iterator = PyObject_GetIter(object);
  // An object that passed the check but gives no iterator counts as empty. The error is cleared
  // because a normal return must not leave a Python exception set.
  if (iterator == nullptr) {
    PyErr_Clear();
    return collection;
  }
  while (PyObject* item = PyIter_Next(iterator)) {
    add_if_demand(item, collection);
    Py_DECREF(item);
  }
  Py_DECREF(iterator);
  // A failing item ends the collection: the built-in sequence iterator would retry the same
  // index for ever.
  PyErr_Clear();
  return collection;
}

namespace {

template <bool Unconstrained>
PyObject* planner_plan(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"demands", "trace_level"};
  auto& planner = self_as<PyDemandPlanner>(self);
  // Taken before the arguments are converted, so it already holds while iterating the demands runs
  // Python code.
  ExclusiveBorrow borrow(planner);
  const auto args =
      call.bind(Unconstrained ? "plan_demand_list_unconstrained" : "plan_demand_list", kNames, 2);
  // Converted before the demands, so a bad trace level is reported without iterating them.
  const int32_t trace_level = convert::i32(args[1], "trace_level");
  // Must stay alive until planning returns: only its demands are passed on, while it keeps shared
  // ownership of their networks.
  const DemandCollection collection = demand_collection(args[0], "demands");
  Specification spec(2, trace_level);
  spec.unconstrained = Unconstrained;
  planner.planner->plan_demand_list(collection.demands, spec);
  return to_python::none();
}

PyObject* planner_unplan_unconstrained_plans(PyObject* self, const CallArgs& call) {
  auto& planner = self_as<PyDemandPlanner>(self);
  ExclusiveBorrow borrow(planner);
  call.bind_none("unplan_unconstrained_plans");
  // Acts on the DemandPlanner owned by this Python object, so it has to be called on the same
  // instance that ran the unconstrained plans.
  planner.planner->unplan_unconstrained_plans();
  return to_python::none();
}

PyObject* planner_new(PyObject*, const CallArgs& call) {
  call.bind_none("PyDemandPlanner");
  return new_instance(PyDemandPlanner{.planner = std::make_unique<DemandPlanner>()});
}

// CPython reads the text before the "--" line as the signature, and the null entry ends the table.
PyMethodDef planner_methods[] = {
    method<planner_plan<false>>("plan_demand_list",
                                "plan_demand_list($self, demands, trace_level)\n--\n\n"),
    method<planner_plan<true>>(
        "plan_demand_list_unconstrained",
        "plan_demand_list_unconstrained($self, demands, trace_level)\n--\n\n"),
    method<planner_unplan_unconstrained_plans>("unplan_unconstrained_plans",
                                               "unplan_unconstrained_plans($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void define_demand_planner_class(nb::handle type) {
  install_constructor<planner_new>(type);
  install_members(type, {.methods = planner_methods});
}

}  // namespace supply::py
