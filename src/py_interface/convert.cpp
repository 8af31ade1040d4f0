/*
 * Turns borrowed Python arguments into C++ values, and C++ results into new Python references. A
 * failed conversion sets a Python error and throws PythonErrorAlreadySet, so a caller only has to
 * release what it holds itself. The integer widths share one checked path, and the optional forms
 * settle null and None before they hand over to the strict converter. Everything here calls the
 * Python C API, so the interpreter lock must be held.
 */
#include "py_interface/convert.h"

#include <cmath>
#include <limits>
#include <string>

#include "models/cost_structure.h"
#include "py_interface/errors.h"

namespace supply::py::convert {
namespace {

std::string type_name(PyObject* object) {
  return Py_TYPE(object)->tp_name;
}

[[noreturn]] void wrong_type(PyObject* object, const char* argument, const char* expected) {
  raise_type_error(std::string("argument '") + argument + "': expected " + expected + ", got '" +
                   type_name(object) + "'");
}

[[noreturn]] void out_of_range(const char* argument, const char* width) {
  raise(PyExc_OverflowError,
        std::string("argument '") + argument + "': value out of range for " + width);
}

void require_given(PyObject* object, const char* argument) {
  if (object == nullptr) raise_type_error(std::string("missing argument '") + argument + "'");
}

// Converts through __index__ and checks the range [low, high].
int64_t integer(PyObject* object, const char* argument, int64_t low, int64_t high,
                const char* width) {
  require_given(object, argument);
  PyObject* index = PyNumber_Index(object);
  // Takes int, bool (True gives 1) and other types with __index__. A float has none, so 3.0 is
  // refused rather than cut to an integer.
  if (index == nullptr) {
    // Only a TypeError is reworded to name the argument; another error raised by an object's own
    // __index__ goes to the caller unchanged.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      wrong_type(object, argument, "an integer");
    }
    throw PythonErrorAlreadySet{};
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  // -1 is both a valid value and the error mark, so the error flag decides.
  if (value == -1 && PyErr_Occurred()) throw PythonErrorAlreadySet{};
  // The overflow flag needs its own test: 2**63 comes back as value -1 with overflow 1, and -1
  // would pass the 64-bit range check. For u16, 65536 fails against high = 65535 and -1 against
  // low = 0.
  if (overflow != 0 || value < low || value > high) out_of_range(argument, width);
  return value;
}

}  // namespace

std::string text(PyObject* object, const char* argument) {
  require_given(object, argument);
  if (!PyUnicode_Check(object)) wrong_type(object, argument, "str");
  Py_ssize_t size = 0;
  // The buffer belongs to the str object, hence the copy below. The explicit size keeps embedded
  // null characters. A lone surrogate has no UTF-8 form and fails here.
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) throw PythonErrorAlreadySet{};
  return std::string(data, static_cast<size_t>(size));
}

std::optional<std::string> optional_text(PyObject* object, const char* argument) {
  if (object == nullptr || object == Py_None) return std::nullopt;
  return text(object, argument);
}

std::string scenario_id(PyObject* object, const char* argument) {
  return optional_text(object, argument).value_or("Base");
}

double f64(PyObject* object, const char* argument) {
  require_given(object, argument);
  // An exact float cannot fail, so it skips the error check. Float subclasses and other numbers go
  // through PyFloat_AsDouble, which may run Python code.
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      wrong_type(object, argument, "a number");
    }
    throw PythonErrorAlreadySet{};  // OverflowError of a huge int, or a failing __float__
  }
  return value;
}

int32_t i32(PyObject* object, const char* argument) {
  return static_cast<int32_t>(integer(object, argument, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max(),
                                      "a signed 32-bit integer"));
}

int64_t i64(PyObject* object, const char* argument) {
  return integer(object, argument, std::numeric_limits<int64_t>::min(),
                 std::numeric_limits<int64_t>::max(), "a signed 64-bit integer");
}

uint16_t u16(PyObject* object, const char* argument) {
  return static_cast<uint16_t>(integer(object, argument, 0, std::numeric_limits<uint16_t>::max(),
                                       "an unsigned 16-bit integer"));
}

bool boolean(PyObject* object, const char* argument) {
  require_given(object, argument);
  if (object == Py_True) return true;
  if (object == Py_False) return false;
  // NumPy's bool is not a subclass of Python's bool; matching its type name, which differs between
  // NumPy versions, avoids depending on NumPy. The integers 0 and 1 are refused.
  const std::string name = type_name(object);
  if (name == "numpy.bool_" || name == "numpy.bool") {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) throw PythonErrorAlreadySet{};
    return truth == 1;
  }
  wrong_type(object, argument, "bool");
}

std::optional<bool> optional_boolean(PyObject* object, const char* argument) {
  if (object == nullptr || object == Py_None) return std::nullopt;
  return boolean(object, argument);
}

PyObject* fast_sequence(PyObject* object, const char* argument, const char* expected) {
  require_given(object, argument);
  // Texts pass PySequence_Check too, and "abc" would otherwise become three items. Sets, dicts and
  // generators fail that check.
  if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object) ||
      !PySequence_Check(object)) {
    wrong_type(object, argument, expected);
  }
  // A list or tuple comes back as the same object with one more reference, not as a copy; another
  // sequence is read into a new list. The caller releases the result either way.
  PyObject* fast = PySequence_Fast(object, "expected a sequence");
  if (fast == nullptr) throw PythonErrorAlreadySet{};
  return fast;
}

std::pair<double, double> f64_pair(PyObject* object, const char* argument) {
  require_given(object, argument);
  // Subclasses such as named tuples pass; a list of two numbers does not.
  if (!PyTuple_Check(object)) wrong_type(object, argument, "a tuple of two numbers");
  if (PyTuple_GET_SIZE(object) != 2) {
    raise_value_error(std::string("argument '") + argument +
                      "': expected a tuple of 2 items, got " +
                      std::to_string(PyTuple_GET_SIZE(object)));
  }
  return {f64(PyTuple_GET_ITEM(object, 0), argument), f64(PyTuple_GET_ITEM(object, 1), argument)};
}

void raise_date_error(const std::string& message) {
  raise_value_error(message);
}

void require_finite(double value, const char* argument) {
  if (std::isfinite(value)) return;
  const char* shown = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
  raise_value_error(std::string(argument) + " must be a finite number, got: " + shown);
}

float finite_f32(double value, const char* argument) {
  require_finite(value, argument);
  // The check runs on the 64-bit value, before narrowing: 1e39 is finite there and passes,
  // although it lies beyond the largest 32-bit float, about 3.4e38.
  return cost_table::narrow(value);
}

}  // namespace supply::py::convert

namespace supply::py::to_python {
namespace {
PyObject* checked(PyObject* object) {
  if (object == nullptr) throw PythonErrorAlreadySet{};
  return object;
}
}  // namespace

PyObject* none() {
  Py_RETURN_NONE;
}

PyObject* str(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyObject* f64(double value) {
  return checked(PyFloat_FromDouble(value));
}

PyObject* boolean(bool value) {
  return PyBool_FromLong(value ? 1 : 0);
}

PyObject* date(Date value) {
  return str(value.to_string());
}

PyObject* str_list(const std::vector<std::string>& texts) {
  PyObject* list = checked(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  for (size_t i = 0; i < texts.size(); ++i) {
    PyObject* item =
        PyUnicode_FromStringAndSize(texts[i].data(), static_cast<Py_ssize_t>(texts[i].size()));
    // The slots not yet filled are null, which the list's own clean-up skips, so releasing a
    // half-filled list is enough.
    if (item == nullptr) {
      Py_DECREF(list);
      throw PythonErrorAlreadySet{};
    }
    // Takes over the reference to item, so it must not be released here.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* i64(int64_t value) {
  return checked(PyLong_FromLongLong(value));
}

PyObject* optional_date(const std::optional<Date>& value) {
  return value ? date(*value) : none();
}

PyObject* dict(std::initializer_list<std::pair<const char*, PyObject*>> items) {
  PyObject* result = PyDict_New();
  bool failed = result == nullptr;
  for (const auto& [key, value] : items) {
    // The dict takes its own reference, so the one passed in is released below in every round.
    // After a failure the loop goes on only to release the remaining values, and adds nothing
    // more.
    if (!failed && PyDict_SetItemString(result, key, value) < 0) failed = true;
    Py_DECREF(value);
  }
  if (failed) {
    Py_XDECREF(result);
    throw PythonErrorAlreadySet{};
  }
  return result;
}

}  // namespace supply::py::to_python
