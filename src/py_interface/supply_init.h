#pragma once
// The module initialiser: fills a module object with the 14 classes and the module functions.
// PyInit_supply runs it once per process; the web service runs it again on a module object of
// its own.

#include <Python.h>

namespace supply::py {

// Returns 0, or -1 with the Python error set.
int supply_init(PyObject* module) noexcept;

}  // namespace supply::py
