// PyAlternateOperation: a group of operations that can each make the same thing.

#include <string>
#include <vector>

#include "models/alternate_operation.h"
#include "models/operation.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/held.h"

namespace supply::py {
namespace {

// A new, empty group on every call, registered nowhere.
PyObject* alternate_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name"};
  const auto args = call.bind("PyAlternateOperation", kNames, 1);
  std::string name = convert::text(args[0], "name");
  // The group gets a copy of the name first; the next line then moves the original into the
  // wrapper, so the two lines can't swap places.
  auto handle = make_shared_locked<AlternateOperation>(AlternateOperation{.name = name});
  return new_instance(PyAlternateOperation{.name = std::move(name), .handle = std::move(handle)});
}

// Reads the wrapper's copy of the name, so neither the network hold nor the group's lock is
// needed.
PyObject* alternate_name(PyObject* self) {
  auto& alternate = self_as<PyAlternateOperation>(self);
  SharedBorrow borrow(alternate);
  return to_python::str(alternate.name);
}

// Works in two stages: plain C++ wrappers are collected under the locks, then new_list turns them
// into Python objects. An empty group gives an empty list.
PyObject* alternate_alternates(PyObject* self, const CallArgs& call) {
  auto& alternate = self_as<PyAlternateOperation>(self);
  SharedBorrow borrow(alternate);
  call.bind_none("alternates");
  std::vector<PyOperation> operations;
  {
    // Locks nest from the outside in: network hold, group, then each operation in turn.
    const NetworkHold hold(HoldMode::Shared, alternate.handle->home());
    auto guard = alternate.handle->lock();
    operations.reserve(guard->alternates.size());
    for (const auto& operation : guard->alternates) {
      // The operation's lock is a temporary that ends with this statement, so one operation at a
      // time is locked while its name is copied.
      std::string name = operation->lock()->name;
      // The handle is copied, not the operation, so changes made through the Python object reach
      // the operation in the group.
      operations.push_back(PyOperation{.name = std::move(name), .handle = operation});
    }
  }
  // Made after the group is released: making Python objects can run Python code (a
  // garbage-collector callback) that uses the same group.
  return new_list(std::move(operations));
}

PyMethodDef alternate_methods[] = {
    method<alternate_alternates>("alternates",
                                 "alternates($self)\n--\n\n"
                                 "Get all alternate operations\n\n"
                                 "Returns:\n    list[PyOperation]: The grouped operations, in the "
                                 "order they were added"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef alternate_properties[] = {
    {"name", getter<alternate_name>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void define_alternate_operation_class(nb::handle type) {
  install_constructor<alternate_new>(type);
  install_members(type, {.methods = alternate_methods, .properties = alternate_properties});
}

}  // namespace supply::py
