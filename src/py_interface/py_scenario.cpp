// PyScenario: get-or-create of a scenario (with the copy of its parent), lookup, later copies,
// deletion and the listing.

#include <optional>
#include <string>
#include <utility>

#include "models/scenario.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"

namespace supply::py {

// Defined outside the unnamed namespace, so it has external linkage, unlike the other functions
// below it. The self argument is ignored because the table installs it as a static method.
PyObject* get_all_scenarios(PyObject*, const CallArgs& call) {
  call.bind_none("get_all_scenarios");
  return to_python::str_list(Scenario::get_all_scenarios());
}

namespace {

// Only id is required: the 1 passed to bind is the count of mandatory names, and the other two may
// be left out.
PyObject* scenario_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "parent_id", "description"};
  const auto args = call.bind("PyScenario", kNames, 1);
  std::string id = convert::text(args[0], "id");
  // A missing parent stays an empty optional, distinct from an empty string, whereas a missing
  // description is folded into "" on the next line.
  std::optional<std::string> parent_id = convert::optional_text(args[1], "parent_id");
  const std::string description = convert::optional_text(args[2], "description").value_or("");
  // A copy from the parent runs on the task pool, whose workers never touch Python objects.
  auto handle = Scenario::new_scenario(id, std::move(parent_id), description);
  // id is moved only here, after new_scenario has used it, so the wrapper can keep its own copy of
  // the name.
  return new_instance(PyScenario{.id = std::move(id), .handle = std::move(handle)});
}

PyObject* scenario_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id"};
  const auto args = call.bind("fetch", kNames, 1);
  std::string id = convert::text(args[0], "id");
  auto handle = Scenario::fetch(id);
  // An unknown id is an ordinary answer, None, and not an exception.
  if (!handle) return to_python::none();
  return new_instance(PyScenario{.id = std::move(id), .handle = std::move(handle)});
}

// Answers from the wrapper's own copy of the id, so the model is not locked, while parent_id and
// state have to go through the handle.
PyObject* scenario_id(PyObject* self) {
  auto& scenario = self_as<PyScenario>(self);
  SharedBorrow borrow(scenario);
  return to_python::str(scenario.id);
}

PyObject* scenario_parent_id(PyObject* self) {
  auto& scenario = self_as<PyScenario>(self);
  SharedBorrow borrow(scenario);
  // The value is copied out, so the temporary guard ends with this statement and the Python string
  // is built without the scenario's lock.
  const std::optional<std::string> parent = scenario.handle->lock()->parent_id;
  return parent ? to_python::str(*parent) : to_python::none();
}

PyObject* scenario_state(PyObject* self) {
  auto& scenario = self_as<PyScenario>(self);
  SharedBorrow borrow(scenario);
  const ScenarioState state = scenario.handle->lock()->state;
  return to_python::str(to_string(state));
}

PyObject* scenario_clone_from(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"source_scenario_id"};
  auto& scenario = self_as<PyScenario>(self);
  SharedBorrow borrow(scenario);
  const auto args = call.bind("clone_from", kNames, 1);
  const std::string source = convert::text(args[0], "source_scenario_id");
  // Declared outside the block so that the lock taken inside it is released before an error is
  // raised.
  Result<void> result;
  {
    auto locked = scenario.handle->lock();
    result = Scenario::clone_scenario_from(*locked, source);
  }
  if (!result) raise_runtime_error(result.error());
  return to_python::none();
}

PyObject* scenario_delete(PyObject* self, const CallArgs& call) {
  auto& scenario = self_as<PyScenario>(self);
  SharedBorrow borrow(scenario);
  call.bind_none("delete");
  auto locked = scenario.handle->lock();
  // The wrapper keeps its id and handle after this call, so the id property still answers for a
  // deleted scenario.
  Scenario::delete_scenario(*locked);
  return to_python::none();
}

PyMethodDef scenario_methods[] = {
    method<scenario_clone_from>("clone_from", "clone_from($self, source_scenario_id)\n--\n\n"),
    method<scenario_fetch>("fetch", "fetch(id)\n--\n\n", METH_STATIC),
    method<scenario_delete>("delete", "delete($self)\n--\n\nDelete this scenario"),
    method<get_all_scenarios>("get_all_scenarios",
                              "get_all_scenarios()\n--\n\nGet all scenario IDs in the system",
                              METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes a property read-only in Python.
PyGetSetDef scenario_properties[] = {
    {"id", getter<scenario_id>, nullptr, nullptr, nullptr},
    {"parent_id", getter<scenario_parent_id>, nullptr, nullptr, nullptr},
    {"state", getter<scenario_state>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void define_scenario_class(nb::handle type) {
  install_constructor<scenario_new>(type);
  install_members(type, {.methods = scenario_methods, .properties = scenario_properties});
}

}  // namespace supply::py
