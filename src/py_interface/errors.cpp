/*
 * Carries failures both ways between C++ and Python: raise() sets a Python error and throws an
 * empty marker, and set_error_from_current_exception() turns what an entry point caught into a
 * Python error. The error itself lives in the interpreter's thread state, so nothing between throw
 * and catch may clear it.
 */
#include "py_interface/errors.h"

#include <nanobind/nanobind.h>

#include <new>
#include <string>

#include "core/fatal_error.h"

namespace supply::py {

void raise(PyObject* exception_type, std::string_view message) {
  PyObject* text =
      PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  // If the text cannot be built, as with invalid UTF-8, that failure has already set an error,
  // which is raised instead.
  if (text != nullptr) {
    PyErr_SetObject(exception_type, text);
    Py_DECREF(text);
  }
  throw PythonErrorAlreadySet{};
}

void raise_type_error(std::string_view message) {
  raise(PyExc_TypeError, message);
}
void raise_value_error(std::string_view message) {
  raise(PyExc_ValueError, message);
}
void raise_runtime_error(std::string_view message) {
  raise(PyExc_RuntimeError, message);
}

PyObject* fatal_error_type() {
  // Made once and never freed: instances may outlive any module object.
  static PyObject* type = PyErr_NewExceptionWithDoc("supply.FatalError",
                                                    "A fatal error of the planning engine's model.",
                                                    PyExc_BaseException, nullptr);
  return type;
}

void set_error_from_current_exception() noexcept {
  try {
    // Rethrown to sort it by type; handlers for types derived from std::exception must precede the
    // general one.
    throw;
  } catch (const PythonErrorAlreadySet&) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error flag lost in supply");
  } catch (const FatalError& error) {
    PyObject* type = fatal_error_type();
    if (type == nullptr) return;
    PyErr_SetString(type, error.message().c_str());
  } catch (nanobind::python_error& error) {
    error.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown failure inside supply");
  }
}

}  // namespace supply::py
