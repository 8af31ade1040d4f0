// PyAlternateOperation: a group of operations that can each make the same thing.

#include "py_interface/classes.h"
#include "py_interface/convert.h"

namespace supply::py {
namespace {

PyObject* alternate_name(PyObject* self) {
  auto& alternate = self_as<PyAlternateOperation>(self);
  SharedBorrow borrow(alternate);
  return to_python::str(alternate.name);
}

PyGetSetDef alternate_properties[] = {
    {"name", getter<alternate_name>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void define_alternate_operation_class(nb::handle type) {
  install_members(type, {.properties = alternate_properties});
}

}  // namespace supply::py
