#pragma once
// How failures cross into Python. Glue code throws; each entry point catches everything and
// turns it into the Python exception the API promises. No exception ever reaches the
// interpreter's C frames.

#include <Python.h>

#include <string_view>

namespace supply::py {

// Thrown when a Python error is already set (by the interpreter or by raise()).
struct PythonErrorAlreadySet {};

[[noreturn]] void raise(PyObject* exception_type, std::string_view message);
[[noreturn]] void raise_type_error(std::string_view message);
[[noreturn]] void raise_value_error(std::string_view message);
[[noreturn]] void raise_runtime_error(std::string_view message);
// Throws PythonErrorAlreadySet when the interpreter reports an error.
inline void throw_if_python_error() {
  if (PyErr_Occurred()) throw PythonErrorAlreadySet{};
}

// The fatal-error exception: derived directly from BaseException, made on first use and kept
// out of the module's attributes, so `except Exception` does not catch it.
PyObject* fatal_error_type();

// Sets the Python error for the exception being handled. Call only inside a catch block.
void set_error_from_current_exception() noexcept;

}  // namespace supply::py
