// The period functions: list, look up, clear and replace the table of planning periods.

#include "py_interface/py_periods.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "models/periods.h"
#include "py_interface/convert.h"
#include "py_interface/errors.h"

namespace supply::py {
namespace {

struct Release {
  void operator()(PyObject* object) const { Py_XDECREF(object); }
};
using Owned = std::unique_ptr<PyObject, Release>;

Owned owned(PyObject* object) {
  if (object == nullptr) throw PythonErrorAlreadySet{};
  return Owned(object);
}

PyObject* period_dict(const periods::PeriodInfo& period) {
  return to_python::dict({{"period_id", to_python::str(period.period_id)},
                          {"start_date", to_python::date(period.start_date)},
                          {"end_date", to_python::date(period.end_date)}});
}

// The text under `key` in an inner dict; ValueError "{key} not found" when it is missing.
std::string date_text(PyObject* inner, const char* key) {
  const Owned name = owned(PyUnicode_FromString(key));
  PyObject* value = PyDict_GetItemWithError(inner, name.get());  // borrowed
  if (value == nullptr) {
    throw_if_python_error();
    raise_value_error(std::string(key) + " not found");
  }
  return convert::text(value, key);
}

struct GivenPeriod {
  std::string period_id;
  std::string start_text;
  std::string end_text;
};

// Reads every entry in the dict's order. A snapshot of the items is walked, so Python code run
// by a lookup cannot change what is being iterated.
std::vector<GivenPeriod> read_period_dict(PyObject* dict) {
  const Owned items = owned(PyDict_Items(dict));
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  std::vector<GivenPeriod> given;
  given.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(item, 0);
    PyObject* value = PyTuple_GET_ITEM(item, 1);
    std::string period_id = convert::text(key, "period_id");
    if (!PyDict_Check(value)) {
      raise_type_error(std::string("argument 'period_dict': expected PyDict, got '") +
                       Py_TYPE(value)->tp_name + "'");
    }
    std::string start_text = date_text(value, "start_date");
    std::string end_text = date_text(value, "end_date");
    given.push_back({std::move(period_id), std::move(start_text), std::move(end_text)});
  }
  return given;
}

}  // namespace

PyObject* get_all_periods(PyObject*, const CallArgs& call) {
  call.bind_none("get_all_periods");
  auto all = periods::get_all_periods();
  if (!all) raise_value_error("Failed to get periods: " + all.error());
  const auto& list = all.value();
  // A list with unset items may be released: the interpreter skips them.
  Owned result = owned(PyList_New(static_cast<Py_ssize_t>(list.size())));
  for (size_t i = 0; i < list.size(); ++i) {
    PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), period_dict(list[i]));
  }
  return result.release();
}

PyObject* get_period(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"period_id"};
  const auto args = call.bind("get_period", kNames, 1);
  const std::string period_id = convert::text(args[0], "period_id");
  const auto period = periods::get_period_info(period_id);
  return period ? period_dict(*period) : to_python::none();
}

PyObject* clear_periods(PyObject*, const CallArgs& call) {
  call.bind_none("clear_periods");
  periods::clear_period_info();
  return to_python::none();
}

PyObject* set_periods(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"period_dict"};
  const auto args = call.bind("set_periods", kNames, 1);
  PyObject* dict = args[0];
  if (!PyDict_Check(dict)) {
    raise_type_error(std::string("argument 'period_dict': expected dict, got '") +
                     Py_TYPE(dict)->tp_name + "'");
  }
  std::vector<GivenPeriod> given = read_period_dict(dict);

  // Ordered by start date; a start that does not parse sorts as 1970-01-01 and is refused below.
  auto sort_key = [](const GivenPeriod& period) {
    auto parsed = Date::parse(period.start_text);
    return parsed ? parsed.value() : *Date::from_days(0);
  };
  std::vector<std::pair<Date, GivenPeriod>> keyed;
  keyed.reserve(given.size());
  for (auto& period : given) keyed.emplace_back(sort_key(period), std::move(period));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // Everything is checked before the table is touched, so a bad input leaves it as it was.
  std::vector<periods::PeriodInfo> table;
  table.reserve(keyed.size());
  for (auto& entry : keyed) {
    GivenPeriod& period = entry.second;
    const Date start = convert::date(period.start_text, [](const std::string& why) {
      return "Invalid start_date format: " + why;
    });
    const Date end = convert::date(
        period.end_text, [](const std::string& why) { return "Invalid end_date format: " + why; });
    table.push_back({std::move(period.period_id), start, end});
  }
  // One write: no reader ever sees the table half filled.
  if (auto replaced = periods::replace_all_periods(std::move(table)); !replaced) {
    raise_value_error("Failed to set period info: " + replaced.error());
  }
  return to_python::none();
}

}  // namespace supply::py
