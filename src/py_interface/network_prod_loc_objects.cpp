// PyLocation and PyProduct: the master data that SKUs are formed from.

#include <optional>
#include <string>
#include <vector>

#include "core/cold_optional.h"
#include "models/cost_structure.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/cost_lists.h"
#include "py_interface/held.h"

namespace supply::py {
namespace {

// Matching is exact and case-sensitive: "Vendor" gives LocationCategory::Vendor, while "vendor" or
// "" gives nullopt, which location_new turns into a ValueError.
std::optional<LocationCategory> parse_location_type(std::string_view text) {
  if (text == "Customer") return LocationCategory::Customer;
  if (text == "Vendor") return LocationCategory::Vendor;
  if (text == "Internal") return LocationCategory::Internal;
  return std::nullopt;
}

// ---- PyLocation ----

PyObject* location_new(PyObject*, const CallArgs& call) {
  // The order here fixes the slots in args: args[0] is id, args[1] location_type, args[2]
  // scenario_id. Just the first is required, so a slot after it is null when the caller leaves
  // that argument out.
  static const char* const kNames[] = {"id", "location_type", "scenario_id"};
  const auto args = call.bind("PyLocation", kNames, 1);
  const std::string id = convert::text(args[0], "id");
  // The null test covers an argument left out; an explicit None is not null and goes to
  // convert::text instead of taking the default.
  const std::string location_type =
      args[1] == nullptr ? std::string("Internal") : convert::text(args[1], "location_type");
  const std::string scenario_id = convert::scenario_id(args[2]);
  const auto category = parse_location_type(location_type);
  // Raised before new_with_category runs, so a wrong type string creates no location.
  if (!category) raise_value_error("location_type must be 'Customer', 'Vendor', or 'Internal'");
  auto handle = Location::new_with_category(id, *category, scenario_id);
  return new_instance(PyLocation{.name = id, .handle = std::move(handle)});
}

// Looks a location up without creating one: an id that isn't found in the scenario gives None, not
// an exception.
PyObject* location_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string key = convert::text(args[0], "id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Location::fetch_with_scenario(key, scenario_id);
  if (!handle) return to_python::none();
  // The name comes from the id of the location found, not from the key passed in. It has to be
  // read before the next line, which moves the handle away.
  std::string name = read_held(handle, [](const Location& l) { return l.id; });
  return new_instance(PyLocation{.name = std::move(name), .handle = std::move(handle)});
}

// Answers from the copy of the name kept in the wrapper, so the held Location isn't read.
PyObject* location_name(PyObject* self) {
  auto& location = self_as<PyLocation>(self);
  SharedBorrow borrow(location);
  return to_python::str(location.name);
}

// Copies the category out through read_held and makes the Python string after that call has
// returned.
PyObject* location_category(PyObject* self) {
  auto& location = self_as<PyLocation>(self);
  SharedBorrow borrow(location);
  const LocationCategory category =
      read_held(location.handle, [](const Location& l) { return l.category; });
  return to_python::str(to_string(category));
}

// Unlike location_name, reads the id from the held Location on each access.
PyObject* location_id(PyObject* self) {
  auto& location = self_as<PyLocation>(self);
  SharedBorrow borrow(location);
  std::string id = read_held(location.handle, [](const Location& l) { return l.id; });
  return to_python::str(id);
}

// Shared by set_cost_structure and calculate_cost so that both report a bad date in the same
// words: the fixed prefix, then the reason from convert::date.
Date location_cost_date(const std::string& text) {
  return convert::date(text, [](const std::string& why) { return "Invalid date format: " + why; });
}

// Appends one cost period. Both arguments are fully converted before the location is locked, so a
// bad date or cost raises with the table unchanged. Types come first: a unit_cost of the wrong
// type is reported before a malformed date string.
PyObject* location_set_cost_structure(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"start_date", "unit_cost"};
  auto& location = self_as<PyLocation>(self);
  ExclusiveBorrow borrow(location);
  const auto args = call.bind("set_cost_structure", kNames, 2);
  const std::string text = convert::text(args[0], "start_date");
  const double unit_cost = convert::f64(args[1], "unit_cost");
  const Date start_date = location_cost_date(text);
  // Periods store the cost as a float, so the narrowing happens here, under the argument's name,
  // before anything is stored.
  const float cost = convert::finite_f32(unit_cost, "unit_cost");
  // The network hold is taken before the location's own lock, the same order as in
  // location_calculate_cost. Being declared first, it is also released last.
  const NetworkHold hold(HoldMode::Exclusive, location.handle->home());
  auto guard = location.handle->lock();
  // The first period creates the table; later calls must keep the existing one or they would drop
  // the earlier periods.
  if (!guard->cost) guard->set_cost_structure(LocationCostStructure{});
  // Nothing is replaced or merged: calls for 2024-06-01 at 3.0 and then 2024-01-01 at 2.0 leave
  // two periods in that order, and repeating a date adds another entry.
  guard->cost->periods.push_back(LocationCostPeriod{start_date, cost});
  // An append can put an early date after a later one, so the flag must be cleared along with
  // every append.
  guard->cost->is_sorted = false;
  return to_python::none();
}

// Splits the periods into two parallel lists, in the order the table holds them; this method does
// no sorting.
PyObject* location_get_cost_structure(PyObject* self, const CallArgs& call) {
  auto& location = self_as<PyLocation>(self);
  SharedBorrow borrow(location);
  call.bind_none("get_cost_structure");
  // The lambda returns cost by value, so the lists below are built from this result after
  // read_held has returned.
  const ColdOptional<LocationCostStructure> table =
      read_held(location.handle, [](const Location& l) { return l.cost; });
  if (!table) return to_python::none();
  std::vector<Date> dates;
  std::vector<float> unit_costs;
  for (const LocationCostPeriod& period : table->periods) {
    // Both vectors grow once per period, which keeps dates[i] and unit_costs[i] describing the
    // same period.
    dates.push_back(period.start_date);
    unit_costs.push_back(period.unit_cost);
  }
  return cost_lists::tuple([&] { return cost_lists::dates(dates); },
                           [&] { return cost_lists::floats(unit_costs); });
}

PyObject* location_calculate_cost(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"date", "quantity"};
  auto& location = self_as<PyLocation>(self);
  ExclusiveBorrow borrow(location);
  const auto args = call.bind("calculate_cost", kNames, 2);
  const std::string text = convert::text(args[0], "date");
  const double quantity = convert::f64(args[1], "quantity");
  const Date date = location_cost_date(text);
  // Zero stands for both ways of finding no price: no cost table at all, or no period in force on
  // the date.
  float cost = 0.0f;
  {
    // The block ends the hold and the lock before the Python float is made. The period pointer
    // refers into the locked table, so the product is computed inside and just the number leaves.
    const NetworkHold hold(HoldMode::Exclusive, location.handle->home());
    auto guard = location.handle->lock();
    if (guard->cost) {
      if (const LocationCostPeriod* period = cost_table::period_in_force(*guard->cost, date)) {
        // The quantity is narrowed before multiplying, so the result carries float rounding: 3
        // times a unit cost of 0.1 reaches Python as about 0.3000000119, not 0.3.
        cost = cost_table::narrow(quantity) * period->unit_cost;
      }
    }
  }
  return to_python::f64(static_cast<double>(cost));
}

// In each docstring, CPython takes the part before "--" as the signature shown by help() and
// inspect, so it must start with the method's name. The all-null row ends the table; new methods
// go above it.
PyMethodDef location_methods[] = {
    method<location_fetch>("fetch", "fetch(id, scenario_id=None)\n--\n\n", METH_STATIC),
    method<location_set_cost_structure>(
        "set_cost_structure",
        "set_cost_structure($self, start_date, unit_cost)\n--\n\n"
        "Set cost structure for this location for a specific period\n\n"
        "Each call adds one period; earlier periods stay.\n\n"
        "Args:\n    start_date (str): First day of the period in 'YYYY-MM-DD' format\n"
        "    unit_cost (f32): Fixed operating cost per unit handled"),
    method<location_get_cost_structure>(
        "get_cost_structure",
        "get_cost_structure($self)\n--\n\n"
        "Get the cost structure for this location\n\n"
        "Returns:\n    None without cost periods, else a tuple of two lists: start dates and\n"
        "    unit costs"),
    method<location_calculate_cost>(
        "calculate_cost",
        "calculate_cost($self, date, quantity)\n--\n\n"
        "Calculate cost for a specific date and quantity\n\n"
        "Args:\n    date (str): Date in 'YYYY-MM-DD' format\n"
        "    quantity (float): Quantity handled\n\n"
        "Returns:\n    float: quantity times the unit cost in force, in 32-bit arithmetic;\n"
        "    0.0 without a period in force"),
    {nullptr, nullptr, 0, nullptr},
};

// The third field is the setter. It is null in these rows, so assigning to the attribute from
// Python raises AttributeError.
PyGetSetDef location_properties[] = {
    {"name", getter<location_name>, nullptr, nullptr, nullptr},
    {"category", getter<location_category>, nullptr, nullptr, nullptr},
    {"id", getter<location_id>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- PyProduct ----

PyObject* product_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "scenario_id"};
  const auto args = call.bind("PyProduct", kNames, 1);
  const std::string id = convert::text(args[0], "id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Product::new_with_scenario(id, scenario_id);
  // The id is kept twice, in the wrapper and in the Product, and product_id answers from the
  // wrapper's copy.
  return new_instance(PyProduct{.id = id, .handle = std::move(handle)});
}

// Follows the same steps as location_fetch: None when nothing is found, otherwise a new wrapper
// whose id is read from the Product before the handle is moved.
PyObject* product_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string id = convert::text(args[0], "id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Product::fetch_with_scenario(id, scenario_id);
  if (!handle) return to_python::none();
  std::string product_id = read_held(handle, [](const Product& p) { return p.id; });
  return new_instance(PyProduct{.id = std::move(product_id), .handle = std::move(handle)});
}

PyObject* product_id(PyObject* self) {
  auto& product = self_as<PyProduct>(self);
  SharedBorrow borrow(product);
  return to_python::str(product.id);
}

PyObject* product_type_get(PyObject* self) {
  auto& product = self_as<PyProduct>(self);
  SharedBorrow borrow(product);
  std::string type = read_held(product.handle, [](const Product& p) { return p.product_type; });
  return to_python::str(type);
}

// CPython calls a setter with a null value for "del product.product_type", so that case is refused
// before the value is converted.
void product_type_set(PyObject* self, PyObject* value) {
  if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
  auto& product = self_as<PyProduct>(self);
  // A shared borrow is enough because the wrapper's own fields stay as they are; the change is
  // made to the held Product.
  SharedBorrow borrow(product);
  std::string type = convert::text(value, "product_type");
  // The text is already converted here, so a value of the wrong type raises before the Product is
  // touched. The string is moved in, which relies on the lambda running once.
  change_held(product.handle, [&](Product& p) { p.product_type = std::move(type); });
}

PyMethodDef product_methods[] = {
    method<product_fetch>("fetch", "fetch(id, scenario_id=None)\n--\n\n", METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

// product_type is the one attribute here with a setter; id stays read-only.
PyGetSetDef product_properties[] = {
    {"id", getter<product_id>, nullptr, nullptr, nullptr},
    {"product_type", getter<product_type_get>, setter<product_type_set>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void define_location_class(nb::handle type) {
  install_constructor<location_new>(type);
  install_members(type, {.methods = location_methods, .properties = location_properties});
}

void define_product_class(nb::handle type) {
  install_constructor<product_new>(type);
  install_members(type, {.methods = product_methods, .properties = product_properties});
}

}  // namespace supply::py
