// Landed cost for Python: rows as PyLandedCostRow objects, the rows of one product at one
// location, or all rows as 22 parallel columns for building a data frame.

#include "py_interface/py_landed_cost.h"

#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "utilities/landed_cost.h"

namespace supply::py {
namespace {

// The one rule that turns an analytics row into what Python sees: the total is computed
// here from the nine costs, whatever the row carries.
LandedCostRow python_row(LandedCostRow row) {
  row.total_cost = sum_of_costs(row);
  return row;
}

PyObject* text_out(const std::string& text) {
  return to_python::str(text);
}
PyObject* date_out(Date date) {
  return to_python::date(date);
}
PyObject* id_out(uint64_t id) {
  PyObject* value = PyLong_FromUnsignedLongLong(id);
  if (value == nullptr) throw PythonErrorAlreadySet{};
  return value;
}
PyObject* f64_out(double value) {
  return to_python::f64(value);
}
PyObject* f32_out(float value) {
  return to_python::f64(static_cast<double>(value));
}
PyObject* category_out(LandedCostCategory category) {
  return to_python::str(to_string(category));
}

// One attribute of the row: its field through the converter of the field's type.
template <auto Field, auto Out>
PyObject* row_field(PyObject* self) {
  auto& row = self_as<PyLandedCostRow>(self);
  SharedBorrow borrow(row);
  return Out(row.row.*Field);
}

// Every field in declared order, with its name and converter: the attributes and the columns
// are made from this one list.
#define SUPPLY_LANDED_COST_FIELDS(X) \
  X(source_product, text_out)        \
  X(source_location, text_out)       \
  X(product, text_out)               \
  X(location, text_out)              \
  X(period_start_date, date_out)     \
  X(lot_id, id_out)                  \
  X(parent_lot_id, id_out)           \
  X(lot_quantity, f64_out)           \
  X(production_date, date_out)       \
  X(consumption_date, date_out)      \
  X(inbound_cost, f32_out)           \
  X(outbound_cost, f32_out)          \
  X(production_cost, f32_out)        \
  X(shipping_cost, f32_out)          \
  X(sourcing_cost, f32_out)          \
  X(line_cost, f32_out)              \
  X(storage_cost, f32_out)           \
  X(throughput_cost, f32_out)        \
  X(fixed_operating_cost, f32_out)   \
  X(total_cost, f32_out)             \
  X(driving_qty, f32_out)            \
  X(category, category_out)

#define SUPPLY_ROW_PROPERTY(name, out) \
  {#name, getter<row_field<&LandedCostRow::name, &out>>, nullptr, nullptr, nullptr},
PyGetSetDef row_properties[] = {
    SUPPLY_LANDED_COST_FIELDS(SUPPLY_ROW_PROPERTY){nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef SUPPLY_ROW_PROPERTY

PyObject* row_list(std::vector<LandedCostRow> rows) {
  std::vector<PyLandedCostRow> wrappers;
  wrappers.reserve(rows.size());
  for (LandedCostRow& row : rows)
    wrappers.push_back(PyLandedCostRow{.row = python_row(std::move(row))});
  return new_list(std::move(wrappers));
}

}  // namespace

PyObject* calculate_landed_costs(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("calculate_landed_costs", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  return row_list(landed_cost::get_or_calculate_landed_costs(scenario_id));
}

PyObject* calculate_landed_costs_for_product_location(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"product", "location", "scenario_id"};
  const auto args = call.bind("calculate_landed_costs_for_product_location", kNames, 2);
  const std::string product = convert::text(args[0], "product");
  const std::string location = convert::text(args[1], "location");
  const std::string scenario_id = convert::scenario_id(args[2]);
  std::vector<LandedCostRow> rows = landed_cost::get_or_calculate_landed_costs(scenario_id);
  std::vector<LandedCostRow> selected;
  for (LandedCostRow& row : rows) {
    if (row.product == product && row.location == location) selected.push_back(std::move(row));
  }
  return row_list(std::move(selected));
}

PyObject* calculate_landed_costs_bulk(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  const auto args = call.bind("calculate_landed_costs_bulk", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  const std::vector<LandedCostRow> rows = landed_cost::get_or_calculate_landed_costs(scenario_id);
#define SUPPLY_ROW_NAME(name, out) #name,
  static const char* const kColumns[] = {SUPPLY_LANDED_COST_FIELDS(SUPPLY_ROW_NAME)};
#undef SUPPLY_ROW_NAME
  constexpr size_t kCount = std::size(kColumns);
  // Every column sized up front, then filled in one pass over the rows.
  std::array<PyObject*, kCount> lists{};
  auto release = [&] {
    for (PyObject* list : lists) Py_XDECREF(list);
  };
  try {
    for (PyObject*& list : lists) {
      list = PyList_New(static_cast<Py_ssize_t>(rows.size()));
      if (list == nullptr) throw PythonErrorAlreadySet{};
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      const LandedCostRow row = python_row(rows[i]);
      size_t k = 0;
#define SUPPLY_ROW_CELL(name, out) \
  PyList_SET_ITEM(lists[k++], static_cast<Py_ssize_t>(i), out(row.name));
      SUPPLY_LANDED_COST_FIELDS(SUPPLY_ROW_CELL)
#undef SUPPLY_ROW_CELL
    }
  } catch (...) {
    release();
    throw;
  }
  PyObject* columns = PyDict_New();
  bool failed = columns == nullptr;
  for (size_t k = 0; k < kCount && !failed; ++k) {
    failed = PyDict_SetItemString(columns, kColumns[k], lists[k]) < 0;
  }
  release();
  if (failed) {
    Py_XDECREF(columns);
    throw PythonErrorAlreadySet{};
  }
  return columns;
}

void define_landed_cost_row_class(nb::handle type) {
  install_members(type, {.properties = row_properties});
}

}  // namespace supply::py
