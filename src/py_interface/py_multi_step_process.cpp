// PyMultiStepProcess: an ordered chain of operations planned as one process.

#include <string>
#include <vector>

#include "models/multi_step_process.h"
#include "models/operation.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/held.h"

namespace supply::py {
namespace {

// Every wrapper made from a handle goes through here. The name is read while the handle is still
// owned by this function, because the next statement gives it away. The handle must not be null.
PyObject* make_process(Shared<MultiStepProcess> handle) {
  std::string name = read_held(handle, [](const MultiStepProcess& p) { return p.process_name; });
  return new_instance(PyMultiStepProcess{.name = std::move(name), .handle = std::move(handle)});
}

// ---- creation and lookup ----

PyObject* process_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name", "lead_time", "min_lot", "increment", "scenario_id"};
  // The 4 is the number of required arguments, so only scenario_id may be left out.
  const auto args = call.bind("PyMultiStepProcess", kNames, 4);
  std::string name = convert::text(args[0], "name");
  // Checked like the other integers, though a process keeps no lead time of its own.
  (void)convert::i32(args[1], "lead_time");
  const int32_t min_lot = convert::i32(args[2], "min_lot");
  const int32_t increment = convert::i32(args[3], "increment");
  const std::string scenario_id = convert::scenario_id(args[4]);
  auto handle = MultiStepProcess::new_with_scenario(name, min_lot, increment, scenario_id);
  // The wrapper keeps its own copy of the name beside the handle, so name must stay intact until
  // the process has been created from it.
  return new_instance(PyMultiStepProcess{.name = std::move(name), .handle = std::move(handle)});
}

// A name that is not in the scenario gives None rather than an exception, so the null handle is
// tested before make_process, which reads through it.
PyObject* process_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string name = convert::text(args[0], "name");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = MultiStepProcess::fetch_with_scenario(name, scenario_id);
  return handle ? make_process(std::move(handle)) : to_python::none();
}

// ---- attributes ----

PyObject* process_name(PyObject* self) {
  // Answers from the wrapper's own copy of the name, so borrowing the wrapper is enough and the
  // model is not read. process_process_name reads the model's field instead.
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  return to_python::str(process.name);
}

// Runs read on the process while the wrapper is borrowed. The auto return type gives a value,
// never a reference, so the string or number is a copy that outlives the borrow, and callers make
// the Python object from it afterwards.
template <class Read>
auto read_process(PyObject* self, Read read) {
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  return read_held(process.handle, read);
}

PyObject* process_scenario_id(PyObject* self) {
  return to_python::str(
      read_process(self, [](const MultiStepProcess& p) { return p.scenario_id; }));
}

PyObject* process_process_name(PyObject* self) {
  return to_python::str(
      read_process(self, [](const MultiStepProcess& p) { return p.process_name; }));
}

// The field is a template argument, so each integer property gets a plain function of its own that
// can be named in the property table.
template <int32_t MultiStepProcess::*Field>
PyObject* process_integer(PyObject* self) {
  return PyLong_FromLong(read_process(self, [](const MultiStepProcess& p) { return p.*Field; }));
}

// ---- steps ----

PyObject* process_add_step(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"operation"};
  auto& process = self_as<PyMultiStepProcess>(self);
  ExclusiveBorrow borrow(process);
  const auto args = call.bind("add_step", kNames, 1);
  const auto& operation = argument_as<PyOperation>(args[0], "operation");
  MultiStepProcess::add_step(process.handle, operation.handle);
  return to_python::none();
}

// The process's steps, wrapped; the Python objects are made by the caller, after the hold.
std::vector<PyOperation> step_wrappers(const PyMultiStepProcess& process) {
  // The hold covers the process and the steps read in the loop. Each wrapper takes a copy of the
  // name and a share of the handle, so the result stays usable once the hold ends.
  const NetworkHold hold(HoldMode::Shared, process.handle->home());
  std::vector<PyOperation> steps;
  for (const Shared<Operation>& step : process.handle->lock()->steps) {
    steps.push_back(PyOperation{.name = step->lock()->name, .handle = step});
  }
  return steps;
}

// The network hold has ended when step_wrappers returns, while the borrow on the wrapper lasts
// until the list is made.
PyObject* process_steps(PyObject* self) {
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  return new_list(step_wrappers(process));
}

// Last picks both the end of the chain and the method name given to bind. In a process with one
// step, both versions return that step.
template <bool Last>
PyObject* process_end_step(PyObject* self, const CallArgs& call) {
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  call.bind_none(Last ? "get_last_step" : "get_first_step");
  std::vector<PyOperation> steps = step_wrappers(process);
  if (steps.empty()) return to_python::none();
  // The vector is local and about to be dropped, so its element can be moved out instead of
  // copied.
  return new_instance(std::move(Last ? steps.back() : steps.front()));
}

// Steps are compared by name, so a namesake from another scenario counts as the step.
template <bool Last>
PyObject* process_is_end_step(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"operation"};
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  const auto args = call.bind(Last ? "is_last_step" : "is_first_step", kNames, 1);
  const auto& operation = argument_as<PyOperation>(args[0], "operation");
  // Names are read from both objects, and the operation may live in another scenario, so the hold
  // names both homes.
  const NetworkHold hold(HoldMode::Shared, {process.handle->home(), operation.handle->home()});
  const std::vector<Shared<Operation>>& steps = process.handle->lock()->steps;
  // Calling front or back on an empty vector is undefined, so this test has to come first. An
  // empty process has no end step, and the answer is false.
  if (steps.empty()) return to_python::boolean(false);
  // The lock on the step ends with this statement, so the next one can lock the operation even
  // when the two are the same object.
  const std::string& step_name = (Last ? steps.back() : steps.front())->lock()->name;
  return to_python::boolean(step_name == operation.handle->lock()->name);
}

constexpr const char* kFetchDoc =
    "fetch(name, scenario_id=None)\n--\n\n"
    "Find a MultiStepProcess by name\n\n"
    "Args:\n    name (str): The name of the MultiStepProcess to find\n"
    "    scenario_id (str, optional): The scenario to look in; \"Base\" when None\n\n"
    "Returns:\n    PyMultiStepProcess: The found MultiStepProcess, or None if not found";

// In each text, the part before the "--" line is the signature that Python shows for the method,
// and the rest is its help. The entry of nulls marks the end of the table and must stay last.
// METH_STATIC lets fetch be called on the class without an instance.
PyMethodDef process_methods[] = {
    method<process_add_step>("add_step",
                             "add_step($self, operation)\n--\n\n"
                             "Add a step operation to this multi-step process\n\n"
                             "The operation becomes the last step, unless a step of the same name\n"
                             "is there already. Every earlier step takes the new step's minimum\n"
                             "lot and increment."),
    method<process_end_step<false>>("get_first_step",
                                    "get_first_step($self)\n--\n\n"
                                    "Get the first step in the process\n\n"
                                    "Returns:\n    PyOperation: The first step, or None"),
    method<process_end_step<true>>("get_last_step",
                                   "get_last_step($self)\n--\n\n"
                                   "Get the last step in the process\n\n"
                                   "Returns:\n    PyOperation: The last step, or None"),
    method<process_is_end_step<false>>("is_first_step", "is_first_step($self, operation)\n--\n\n"),
    method<process_is_end_step<true>>("is_last_step", "is_last_step($self, operation)\n--\n\n"),
    method<process_fetch>("fetch", kFetchDoc, METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

// The second function of each entry is the setter. It is null throughout, so assigning to one of
// these attributes from Python raises AttributeError.
PyGetSetDef process_properties[] = {
    {"name", getter<process_name>, nullptr, nullptr, nullptr},
    {"scenario_id", getter<process_scenario_id>, nullptr, nullptr, nullptr},
    {"min_lot", getter<process_integer<&MultiStepProcess::min_lot>>, nullptr, nullptr, nullptr},
    {"increment", getter<process_integer<&MultiStepProcess::increment>>, nullptr, nullptr, nullptr},
    {"process_name", getter<process_process_name>, nullptr, nullptr, nullptr},
    {"steps", getter<process_steps>, nullptr, "Get all steps in this multi-step process", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Lets other classes hand out processes, as PyOperation does for the parent of an operation. The
// handle must not be null.
PyObject* new_multi_step_process_instance(Shared<MultiStepProcess> handle) {
  return make_process(std::move(handle));
}

void define_multi_step_process_class(nb::handle type) {
  install_constructor<process_new>(type);
  install_members(type, {.methods = process_methods, .properties = process_properties});
}

}  // namespace supply::py
