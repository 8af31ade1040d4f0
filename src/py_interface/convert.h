#pragma once
// Argument conversion by the API's one set of rules. Each converter names the argument in its
// TypeError; width errors are OverflowError. A null object means "not given".

#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"

namespace supply::py::convert {

std::string text(PyObject* object, const char* argument);
std::optional<std::string> optional_text(PyObject* object, const char* argument);
// An optional scenario id: None or not given means "Base".
std::string scenario_id(PyObject* object, const char* argument = "scenario_id");

double f64(PyObject* object, const char* argument);
int32_t i32(PyObject* object, const char* argument);
int64_t i64(PyObject* object, const char* argument);
uint16_t u16(PyObject* object, const char* argument);
bool boolean(PyObject* object, const char* argument);
std::optional<bool> optional_boolean(PyObject* object, const char* argument);

// A new reference to the items of any sequence but a text (str, bytes, bytearray) as a list or
// tuple; anything else raises TypeError "argument '{argument}': expected {expected}, ...".
PyObject* fast_sequence(PyObject* object, const char* argument, const char* expected);

// The items of such a sequence, each turned into a value by `item`, in order; the first item
// that fails raises its error.
template <class Item>
auto sequence(PyObject* object, const char* argument, const char* expected, Item&& item) {
  PyObject* fast = fast_sequence(object, argument, expected);
  std::vector<decltype(item(fast))> values;
  try {
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(fast);
    values.reserve(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) values.push_back(item(PySequence_Fast_GET_ITEM(fast, i)));
  } catch (...) {
    Py_DECREF(fast);
    throw;
  }
  Py_DECREF(fast);
  return values;
}

// A tuple of exactly two numbers, each converted as a 64-bit float: another type raises
// TypeError, another length ValueError.
std::pair<double, double> f64_pair(PyObject* object, const char* argument);

[[noreturn]] void raise_date_error(const std::string& message);

// Refuses NaN and infinities with ValueError "{argument} must be a finite number, got: {value}".
void require_finite(double value, const char* argument);
// A cost converted by f64: refused as require_finite does, then rounded to the nearest 32-bit
// float (a finite value past the float range becomes infinite).
float finite_f32(double value, const char* argument);

// A date text; on failure raises ValueError with message(reason).
template <class MessageFn>
Date date(std::string_view input, MessageFn&& message) {
  auto parsed = Date::parse(input);
  if (!parsed) raise_date_error(message(parsed.error()));
  return parsed.value();
}

}  // namespace supply::py::convert

namespace supply::py::to_python {

// New references; each throws PythonErrorAlreadySet when Python fails to build the object.
PyObject* none();
PyObject* str(std::string_view text);
PyObject* f64(double value);
PyObject* boolean(bool value);
PyObject* date(Date value);
PyObject* str_list(const std::vector<std::string>& texts);
PyObject* i64(int64_t value);
PyObject* optional_date(const std::optional<Date>& value);
// A new dict of the given keys and values; takes over the value references, also on failure.
PyObject* dict(std::initializer_list<std::pair<const char*, PyObject*>> items);

}  // namespace supply::py::to_python
