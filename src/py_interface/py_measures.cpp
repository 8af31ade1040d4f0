// The daily measures of SKUs. The analytics lock each object only while reading it; the
// Python rows are built after they return.

#include "py_interface/py_measures.h"

#include <optional>
#include <string>
#include <vector>

#include "py_interface/convert.h"
#include "py_interface/errors.h"
#include "utilities/prodloc_measures.h"

namespace supply::py {
namespace {

using prodloc_measures::SKUDailyMeasure;

// A list or other sequence of str, in sequence order. A str is a sequence of str too, but
// taking one name for a list of letters would be a silent mistake, so it is refused.
std::vector<std::string> text_sequence(PyObject* object, const char* argument) {
  // Each item is converted under the name of the whole argument, so an error about one bad item
  // names sku_names and not its position.
  return convert::sequence(object, argument, "a sequence of str",
                           [&](PyObject* item) { return convert::text(item, argument); });
}

// The keys are part of the Python API and are repeated in SUPPLY_MEASURE_KEYS_DOC, so both have to
// change together. The date goes out as text, not as a date object.
PyObject* row_dict(const SKUDailyMeasure& row) {
  return to_python::dict({
      {"date", to_python::str(row.date.to_string())},
      {"total_consumption", to_python::f64(row.total_consumption)},
      {"dependent_demand", to_python::f64(row.dependent_demand)},
      {"unconstrained_demand", to_python::f64(row.unconstrained_demand)},
      {"independent_constrained_demand", to_python::f64(row.independent_constrained_demand)},
      {"total_production", to_python::f64(row.total_production)},
  });
}

PyObject* row_list(const std::vector<SKUDailyMeasure>& rows) {
  // The list is created at full length with empty slots, which the loop fills in row order. No
  // rows give an empty list, not None.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(rows.size()));
  if (list == nullptr) throw PythonErrorAlreadySet{};
  try {
    for (size_t i = 0; i < rows.size(); ++i) {
      // PyList_SET_ITEM takes over the reference to the new dict, so there is nothing to release
      // after it.
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), row_dict(rows[i]));
    }
  } catch (...) {
    // Releasing the list also releases the rows already stored. If the second of three rows fails,
    // the first is freed and the two empty slots are skipped.
    Py_DECREF(list);
    throw;
  }
  return list;
}

}  // namespace

PyObject* get_sku_daily_measures(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"sku_name", "start_date", "scenario_id"};
  const auto args = call.bind("get_sku_daily_measures", kNames, 2);
  std::string sku_name = convert::text(args[0], "sku_name");
  const std::string start_date = convert::text(args[1], "start_date");
  // A missing scenario is passed on as an empty optional, so the default is chosen by the
  // analytics and not here.
  const std::optional<std::string> scenario_id = convert::optional_text(args[2], "scenario_id");
  const auto rows =
      prodloc_measures::get_sku_daily_measures(std::move(sku_name), start_date, scenario_id);
  // With a single SKU a failure becomes a ValueError carrying the analytics' message, whereas
  // get_multiple_sku_daily_measures returns no such error for one name.
  if (!rows) raise_value_error(rows.error());
  return row_list(rows.value());
}

PyObject* get_multiple_sku_daily_measures(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"sku_names", "start_date", "scenario_id"};
  const auto args = call.bind("get_multiple_sku_daily_measures", kNames, 2);
  std::vector<std::string> sku_names = text_sequence(args[0], "sku_names");
  const std::string start_date = convert::text(args[1], "start_date");
  const std::optional<std::string> scenario_id = convert::optional_text(args[2], "scenario_id");
  // Runs before any Python object is made, so an exception from the analytics leaves nothing to
  // release.
  const auto measures = prodloc_measures::get_multiple_sku_daily_measures(std::move(sku_names),
                                                                          start_date, scenario_id);
  PyObject* result = PyDict_New();
  if (result == nullptr) throw PythonErrorAlreadySet{};
  try {
    // The dict is filled in the order of measures. Should a name occur twice, PyDict_SetItem would
    // keep one key with the later rows.
    for (const auto& [name, rows] : measures) {
      PyObject* key = to_python::str(name);
      PyObject* value = nullptr;
      // The key is not yet in the dict at this point, so the outer handler, which releases only
      // the result, would leak it if building the rows failed.
      try {
        value = row_list(rows);
      } catch (...) {
        Py_DECREF(key);
        throw;
      }
      // Unlike PyList_SET_ITEM, this call adds references of its own. Both local ones are
      // therefore dropped whether or not it succeeded, and the outcome is checked only afterwards.
      const int failed = PyDict_SetItem(result, key, value);
      Py_DECREF(key);
      Py_DECREF(value);
      if (failed < 0) throw PythonErrorAlreadySet{};
    }
  } catch (...) {
    // Frees the names stored so far along with their lists, so the caller gets a complete dict or
    // an exception.
    Py_DECREF(result);
    throw;
  }
  return result;
}

// The measures and row keys both daily-measure functions describe, joined into their texts.
#define SUPPLY_MEASURES_DOC \
    "Measures, one row per day with any activity:\n" \
    "    total_consumption: quantities of the consume flows of the SKU\n" \
    "    dependent_demand: demand plans with root cause false (the consumption of the SKU)\n" \
    "    unconstrained_demand: requested quantities from unconstrained planning runs, on the\n" \
    "        request date\n" \
    "    independent_constrained_demand: demand plans with root cause true (the planned\n" \
    "        quantities of the SKU's demands)\n" \
    "    total_production: quantities of the produce flows of the SKU, on the plan's end date\n\n"
// Ends without a line break, so each docstring adds its own: the single-SKU text closes the
// section with a blank line, while the other continues with a note on names that fail.
#define SUPPLY_MEASURE_KEYS_DOC \
    "        date (str), total_consumption (float), dependent_demand (float),\n" \
    "        unconstrained_demand (float), independent_constrained_demand (float),\n" \
    "        total_production (float)"

// The macros expand to string literals, which the compiler joins with their neighbours into one
// text. The signature has to stay first, ahead of them, for CPython to recognise it.
const char kGetSkuDailyMeasuresDoc[] =
    "get_sku_daily_measures(sku_name, start_date, scenario_id=None)\n--\n\n"
    "Get daily measures for a SKU on a date-wise basis\n\n"
    SUPPLY_MEASURES_DOC
    "Args:\n"
    "    sku_name: Name of the SKU, e.g. \"Laptop@DC\"\n"
    "    start_date: First day reported, as \"YYYY-MM-DD\"\n"
    "    scenario_id: The scenario (default: \"Base\")\n\n"
    "Returns:\n"
    "    A list of dicts in date order with the keys:\n"
    SUPPLY_MEASURE_KEYS_DOC "\n\n"
    "Example:\n"
    "    for row in get_sku_daily_measures(\"Laptop@DC\", \"2024-01-01\"):\n"
    "        print(row[\"date\"], row[\"total_production\"])";

// Shares the measure and key descriptions with the text above, so an edit to either macro changes
// both. What differs is the outer dict and the treatment of a name that cannot be measured.
const char kGetMultipleSkuDailyMeasuresDoc[] =
    "get_multiple_sku_daily_measures(sku_names, start_date, scenario_id=None)\n--\n\n"
    "Get daily measures for multiple SKUs on a date-wise basis\n\n"
    SUPPLY_MEASURES_DOC
    "Args:\n"
    "    sku_names: A list of SKU names\n"
    "    start_date: First day reported, as \"YYYY-MM-DD\"\n"
    "    scenario_id: The scenario (default: \"Base\")\n\n"
    "Returns:\n"
    "    A dict from each SKU name to its list of dicts in date order with the keys:\n"
    SUPPLY_MEASURE_KEYS_DOC "\n"
    "    A name that cannot be measured maps to an empty list and is reported on standard\n"
    "    error.\n\n"
    "Example:\n"
    "    measures = get_multiple_sku_daily_measures([\"Laptop@DC\", \"Disk@Plant1\"],\n"
    "                                               \"2024-01-01\")";

}  // namespace supply::py
