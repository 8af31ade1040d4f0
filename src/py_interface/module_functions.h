#pragma once

#include <Python.h>

namespace supply::py {

// The module functions in their fixed order, null-terminated.
PyMethodDef* module_functions();

}  // namespace supply::py
