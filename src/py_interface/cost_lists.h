#pragma once
// Result helpers of the cost getters: columns of a cost table as new Python lists, and the
// tuple that holds them. Call them after the owner's lock is released.

#include <Python.h>

#include <vector>

#include "core/date.h"
#include "py_interface/convert.h"
#include "py_interface/errors.h"

namespace supply::py::cost_lists {

// Builds a list of `count` items, item i made by make(i); releases the list on failure.
template <class Make>
PyObject* list_of(size_t count, Make make) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (list == nullptr) throw PythonErrorAlreadySet{};
  try {
    for (size_t i = 0; i < count; ++i) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), make(i));
  } catch (...) {
    Py_DECREF(list);
    throw;
  }
  return list;
}

// 32-bit figures widened exactly.
inline PyObject* floats(const std::vector<float>& values) {
  return list_of(values.size(),
                 [&](size_t i) { return to_python::f64(static_cast<double>(values[i])); });
}

inline PyObject* dates(const std::vector<Date>& values) {
  return list_of(values.size(), [&](size_t i) { return to_python::date(values[i]); });
}

// A tuple whose item i is made by the i-th maker, in order; released on failure (unset items
// are skipped by the interpreter).
template <class... Make>
PyObject* tuple(Make... make) {
  PyObject* result = PyTuple_New(static_cast<Py_ssize_t>(sizeof...(Make)));
  if (result == nullptr) throw PythonErrorAlreadySet{};
  try {
    Py_ssize_t i = 0;
    ((PyTuple_SET_ITEM(result, i, make()), ++i), ...);
  } catch (...) {
    Py_DECREF(result);
    throw;
  }
  return result;
}

}  // namespace supply::py::cost_lists
