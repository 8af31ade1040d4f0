// Landed cost for Python: rows as PyLandedCostRow objects, the rows of one product at one
// location, or all rows as 22 parallel columns for building a data frame.

#include "py_interface/py_landed_cost.h"

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Python values of the row fields, one converter per field type; each call makes a new object.
struct Cells {
  static PyObject* text(const std::string& value) { return to_python::str(value); }
  static PyObject* date(Date value) { return to_python::date(value); }
  static PyObject* id(uint64_t value) {
    PyObject* object = PyLong_FromUnsignedLongLong(value);
    if (object == nullptr) throw PythonErrorAlreadySet{};
    return object;
  }
  static PyObject* f64(double value) { return to_python::f64(value); }
  static PyObject* f32(float value) { return to_python::f64(static_cast<double>(value)); }
  static PyObject* category(LandedCostCategory value) { return to_python::str(to_string(value)); }
};

// The same values for a whole column set: rows repeat a few texts and dates over and over, so
// each distinct one is made once and shared (Python's strings are immutable).
class SharedCells : public Cells {
 public:
  SharedCells() = default;
  SharedCells(const SharedCells&) = delete;
  SharedCells& operator=(const SharedCells&) = delete;
  ~SharedCells() {
    for (auto& [key, object] : texts_) Py_DECREF(object);
    for (auto& [key, object] : dates_) Py_DECREF(object);
  }

  // `value` must outlive this object: it is the key.
  PyObject* text(const std::string& value) {
    return shared(texts_, std::string_view(value), [&] { return Cells::text(value); });
  }
  PyObject* category(LandedCostCategory value) {
    return shared(texts_, to_string(value), [&] { return Cells::category(value); });
  }
  PyObject* date(Date value) {
    return shared(dates_, value.days_since_epoch(), [&] { return Cells::date(value); });
  }

 private:
  template <class Map, class Key, class Make>
  PyObject* shared(Map& map, Key key, Make make) {
    auto [entry, inserted] = map.try_emplace(key, nullptr);
    if (inserted) {
      try {
        entry->second = make();
      } catch (...) {
        map.erase(entry);
        throw;
      }
    }
    Py_INCREF(entry->second);
    return entry->second;
  }

  std::unordered_map<std::string_view, PyObject*> texts_;
  std::unordered_map<int64_t, PyObject*> dates_;
};

// One attribute of the row: its field through the converter of the field's type.
template <auto Field, auto Out>
PyObject* row_field(PyObject* self) {
  auto& row = self_as<PyLandedCostRow>(self);
  SharedBorrow borrow(row);
  return Out(row.row.*Field);
}

// Every field in declared order, with its name and the converter of its type: the attributes
// and the columns are made from this one list.
#define SUPPLY_LANDED_COST_FIELDS(X) \
  X(source_product, text)            \
  X(source_location, text)           \
  X(product, text)                   \
  X(location, text)                  \
  X(period_start_date, date)         \
  X(lot_id, id)                      \
  X(parent_lot_id, id)               \
  X(lot_quantity, f64)               \
  X(production_date, date)           \
  X(consumption_date, date)          \
  X(inbound_cost, f32)               \
  X(outbound_cost, f32)              \
  X(production_cost, f32)            \
  X(shipping_cost, f32)              \
  X(sourcing_cost, f32)              \
  X(line_cost, f32)                  \
  X(storage_cost, f32)               \
  X(throughput_cost, f32)            \
  X(fixed_operating_cost, f32)       \
  X(total_cost, f32)                 \
  X(driving_qty, f32)                \
  X(category, category)

#define SUPPLY_ROW_PROPERTY(name, kind) \
  {#name, getter<row_field<&LandedCostRow::name, &Cells::kind>>, nullptr, nullptr, nullptr},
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
  std::vector<LandedCostRow> rows = landed_cost::get_or_calculate_landed_costs(scenario_id);
  for (LandedCostRow& row : rows) row = python_row(std::move(row));
#define SUPPLY_ROW_NAME(name, kind) #name,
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
    SharedCells cells;
    for (size_t i = 0; i < rows.size(); ++i) {
      const LandedCostRow& row = rows[i];
      size_t k = 0;
#define SUPPLY_ROW_CELL(name, kind) \
  PyList_SET_ITEM(lists[k++], static_cast<Py_ssize_t>(i), cells.kind(row.name));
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
