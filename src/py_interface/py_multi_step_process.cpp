// PyMultiStepProcess: an ordered chain of operations planned as one process.

#include <string>
#include <vector>

#include "models/multi_step_process.h"
#include "models/operation.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"

namespace supply::py {
namespace {

PyObject* make_process(Shared<MultiStepProcess> handle) {
  std::string name = handle->lock()->process_name;
  return new_instance(PyMultiStepProcess{.name = std::move(name), .handle = std::move(handle)});
}

// ---- creation and lookup ----

PyObject* process_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name", "lead_time", "min_lot", "increment", "scenario_id"};
  const auto args = call.bind("PyMultiStepProcess", kNames, 4);
  std::string name = convert::text(args[0], "name");
  // Checked like the other integers, though a process keeps no lead time of its own.
  (void)convert::i32(args[1], "lead_time");
  const int32_t min_lot = convert::i32(args[2], "min_lot");
  const int32_t increment = convert::i32(args[3], "increment");
  const std::string scenario_id = convert::scenario_id(args[4]);
  auto handle = MultiStepProcess::new_with_scenario(name, min_lot, increment, scenario_id);
  return new_instance(PyMultiStepProcess{.name = std::move(name), .handle = std::move(handle)});
}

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
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  return to_python::str(process.name);
}

template <class Read>
auto read_process(PyObject* self, Read read) {
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  auto guard = process.handle->lock();
  return read(*guard);
}

PyObject* process_scenario_id(PyObject* self) {
  return to_python::str(
      read_process(self, [](const MultiStepProcess& p) { return p.scenario_id; }));
}

PyObject* process_process_name(PyObject* self) {
  return to_python::str(
      read_process(self, [](const MultiStepProcess& p) { return p.process_name; }));
}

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

PyOperation operation_wrapper(Shared<Operation> operation) {
  std::string name = operation->lock()->name;
  return PyOperation{.name = std::move(name), .handle = std::move(operation)};
}

std::vector<Shared<Operation>> copy_steps(const PyMultiStepProcess& process) {
  return process.handle->lock()->steps;
}

PyObject* process_steps(PyObject* self) {
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  // The steps' names are read after the process is released (planning locks a step before its
  // process), and the Python objects made last: making them can run Python code (a
  // garbage-collector callback) that uses the same process.
  std::vector<PyOperation> steps;
  for (Shared<Operation>& step : copy_steps(process)) {
    steps.push_back(operation_wrapper(std::move(step)));
  }
  return new_list(std::move(steps));
}

template <bool Last>
PyObject* process_end_step(PyObject* self, const CallArgs& call) {
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  call.bind_none(Last ? "get_last_step" : "get_first_step");
  // The process is released before the step is locked.
  const auto steps = copy_steps(process);
  if (steps.empty()) return to_python::none();
  return new_instance(operation_wrapper(Last ? steps.back() : steps.front()));
}

// Steps are compared by name, so a namesake from another scenario counts as the step.
template <bool Last>
PyObject* process_is_end_step(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"operation"};
  auto& process = self_as<PyMultiStepProcess>(self);
  SharedBorrow borrow(process);
  const auto args = call.bind(Last ? "is_last_step" : "is_first_step", kNames, 1);
  const auto& operation = argument_as<PyOperation>(args[0], "operation");
  const auto steps = copy_steps(process);
  if (steps.empty()) return to_python::boolean(false);
  // One operation at a time: the argument may wrap the step itself.
  const std::string step_name = (Last ? steps.back() : steps.front())->lock()->name;
  const std::string operation_name = operation.handle->lock()->name;
  return to_python::boolean(step_name == operation_name);
}

constexpr const char* kFetchDoc =
    "fetch(name, scenario_id=None)\n--\n\n"
    "Find a MultiStepProcess by name\n\n"
    "Args:\n    name (str): The name of the MultiStepProcess to find\n"
    "    scenario_id (str, optional): The scenario to look in; \"Base\" when None\n\n"
    "Returns:\n    PyMultiStepProcess: The found MultiStepProcess, or None if not found";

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

PyObject* new_multi_step_process_instance(Shared<MultiStepProcess> handle) {
  return make_process(std::move(handle));
}

void define_multi_step_process_class(nb::handle type) {
  install_constructor<process_new>(type);
  install_members(type, {.methods = process_methods, .properties = process_properties});
}

}  // namespace supply::py
