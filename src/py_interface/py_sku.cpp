// PySKU: creation, operation links, planning type and inventory of a stock-keeping unit.

#include <string>
#include <vector>

#include "core/log.h"
#include "models/alternate_operation.h"
#include "models/location.h"
#include "models/operation.h"
#include "models/sku.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/cost_lists.h"
#include "py_interface/held.h"
#include "py_interface/py_graph.h"

namespace supply::py {
namespace {

// Wraps a handle whose name the caller does not have at hand. The name is read from the SKU
// itself, and this must happen before the handle is moved into the wrapper on the next line.
PyObject* make_sku(Shared<SKU> handle) {
  std::string name = read_held(handle, [](const SKU& s) { return s.name; });
  return new_instance(PySKU{.name = std::move(name), .handle = std::move(handle)});
}

// ---- creation and lookup ----

PyObject* sku_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name"};
  const auto args = call.bind("PySKU", kNames, 1);
  std::string name = convert::text(args[0], "name");
  // The constructor takes no scenario and always works in "Base". The static create functions and
  // fetch are the ones that accept a scenario_id.
  auto handle = SKU::new_with_scenario(name, "Base");
  return new_instance(PySKU{.name = std::move(name), .handle = std::move(handle)});
}

using Creator = Shared<SKU> (*)(std::string_view, std::string_view, std::string_view);

// Named arrays are needed because a string literal cannot be a template argument, while the
// address of an array with static storage can.
constexpr char kCreate[] = "create";
constexpr char kCreateCustomerSku[] = "create_customer_sku";
constexpr char kCreateVendorSku[] = "create_vendor_sku";

// One body for the three creation functions, which differ only in the model function called and in
// the name bind is given for its messages. product_id and location_id are required, and
// scenario_id may be left out.
template <Creator Create, const char* Name>
PyObject* sku_create(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"product_id", "location_id", "scenario_id"};
  const auto args = call.bind(Name, kNames, 2);
  const std::string product_id = convert::text(args[0], "product_id");
  const std::string location_id = convert::text(args[1], "location_id");
  const std::string scenario_id = convert::scenario_id(args[2]);
  // The SKU's name is not among the arguments, so make_sku reads it back from the new object.
  return make_sku(Create(product_id, location_id, scenario_id));
}

// Looks the SKU up by name within one scenario. A miss returns None, and the handle is tested
// before make_sku, which reads through it at once.
PyObject* sku_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string name = convert::text(args[0], "name");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = SKU::fetch_with_scenario(name, scenario_id);
  return handle ? make_sku(std::move(handle)) : to_python::none();
}

// ---- attributes ----

PyObject* sku_name(PyObject* self) {
  // The name is the wrapper's own copy, so no model lock is taken here.
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  return to_python::str(sku.name);
}

// Reads one field of the SKU under its lock.
template <class Read>
auto read_sku(PyObject* self, Read read) {
  // The result is deduced by value and used after the lock has been released, so the readers
  // passed in must return copies and not references or views into the SKU.
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  return read_held(sku.handle, read);
}

PyObject* sku_product_name(PyObject* self) {
  // The explicit std::string makes the result own its characters, since it is turned into a Python
  // string only after the lock is gone.
  return to_python::str(read_sku(self, [](const SKU& s) { return std::string(s.product_id()); }));
}

PyObject* sku_location_name(PyObject* self) {
  return to_python::str(read_sku(self, [](const SKU& s) { return std::string(s.location_id()); }));
}

PyObject* sku_scenario_id(PyObject* self) {
  return to_python::str(read_sku(self, [](const SKU& s) { return s.scenario_id; }));
}

PyObject* sku_level(PyObject* self) {
  const int level = read_sku(self, [](const SKU& s) { return static_cast<int>(s.level); });
  return PyLong_FromLong(level);
}

PyObject* sku_location_type(PyObject* self) {
  // Two separate reads: the location's handle is copied out under the SKU's lock, then the
  // category is read through that handle. Neither read happens inside the other.
  const auto location = read_sku(self, [](const SKU& s) { return s.location; });
  // An SKU without a location reports "Internal" and not None, so callers always get a string.
  if (!location) return to_python::str("Internal");
  const LocationCategory category =
      read_held(location, [](const Location& l) { return l.category; });
  return to_python::str(to_string(category));
}

// Serves both directions: the member pointer selects the producing or the consuming list, and the
// rest is the same.
PyObject* sku_operations(PyObject* self, SkuOperations SKU::*list) {
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  // Works in two stages. Names and handles are gathered in the block under the network hold, and
  // the Python objects are built after it ends, so no Python allocation happens while the network
  // is held.
  std::vector<PyOperation> wrappers;
  {
    const NetworkHold hold(HoldMode::Shared, sku.handle->home());
    // The guard returned by lock() ends with this statement, but the reference is used by the
    // whole loop below. The loop therefore depends on the network hold above staying in force
    // until the block ends.
    const SkuOperations& operations = (*sku.handle->lock()).*list;
    wrappers.reserve(operations.size());
    for (const auto& operation : operations) {
      // Each operation is locked just long enough to copy its name. The handle is copied as well,
      // so the wrapper shares the operation with the SKU.
      wrappers.push_back(PyOperation{.name = operation->lock()->name, .handle = operation});
    }
  }
  return new_list(std::move(wrappers));
}

// Exposed as a property, while its producing counterpart is a method, so Python code writes
// sku.consuming_operations but sku.producing_operations().
PyObject* sku_consuming_operations(PyObject* self) {
  return sku_operations(self, &SKU::consuming_operations);
}

// ---- operation links ----

constexpr char kAddProducingOperation[] = "add_producing_operation";
// This name and the two after it are further Python names for adding a producing operation. They
// are bound to the same model function and affect only the name passed to bind.
constexpr char kAddManufacturingProcess[] = "add_manufacturing_process";
constexpr char kAddSourcingProcess[] = "add_sourcing_process";
constexpr char kAddFulfillmentProcess[] = "add_fulfillment_process";
constexpr char kAddConsumingOperation[] = "add_consuming_operation";

// One body for the five linking methods. Four of them are instantiated with
// SKU::add_producing_operation and one with SKU::add_consuming_operation, so manufacturing,
// sourcing and fulfillment processes are not told apart once they are linked.
template <void (*Add)(const Shared<SKU>&, const Shared<Operation>&), const char* Name>
PyObject* sku_add_operation(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"operation"};
  auto& sku = self_as<PySKU>(self);
  ExclusiveBorrow borrow(sku);
  const auto args = call.bind(Name, kNames, 1);
  // Anything but a PyOperation is refused here, before the SKU is touched.
  const auto& operation = argument_as<PyOperation>(args[0], "operation");
  Add(sku.handle, operation.handle);
  return to_python::none();
}

PyObject* sku_producing_operations(PyObject* self, const CallArgs& call) {
  call.bind_none("producing_operations");
  return sku_operations(self, &SKU::producing_operations);
}

// Hands the handle to the model, which chooses the SKU's top producing operation. The type query
// and the two upstream methods below read that choice and do not make one themselves.
PyObject* sku_process_sources(PyObject* self, const CallArgs& call) {
  auto& sku = self_as<PySKU>(self);
  ExclusiveBorrow borrow(sku);
  call.bind_none("process_sources");
  SKU::generate_top_producing_operation(sku.handle);
  return to_python::none();
}

PyObject* sku_top_producing_operation_type(PyObject* self, const CallArgs& call) {
  call.bind_none("top_producing_operation_type");
  // Only the kind is copied out, so the switch and the string creation run without the lock.
  const auto kind = read_sku(self, [](const SKU& s) { return s.top_producing_operation.kind(); });
  switch (kind) {
    case OperationVariant::Kind::Alternate:
      return to_python::str("Alternate");
    case OperationVariant::Kind::Basic:
      return to_python::str("Basic");
    // An SKU with no top producer gives the string "None", not Python's None, so callers must
    // compare text.
    default:
      return to_python::str("None");
  }
}

// Returns the top producer only when it is a basic operation. Python gets None both when there is
// no top producer and when it is an alternate operation, and top_producing_operation_type tells
// the two cases apart.
PyObject* sku_upstream_basic_operation(PyObject* self, const CallArgs& call) {
  call.bind_none("upstream_basic_operation");
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  Shared<Operation> operation;
  std::string name;
  {
    // One hold covers both steps, finding the operation and reading its name, so the pair belongs
    // to the same state of the network.
    const NetworkHold hold(HoldMode::Shared, sku.handle->home());
    operation = sku.handle->lock()->top_producing_operation.basic();
    // The name is copied inside the block because the wrapper is built after the hold has been
    // released.
    if (operation) name = operation->lock()->name;
  }
  if (!operation) return to_python::none();
  return new_instance(PyOperation{.name = std::move(name), .handle = std::move(operation)});
}

// Follows the same pattern as sku_upstream_basic_operation, but picks out the alternate operation
// and wraps it in a different Python type.
PyObject* sku_upstream_alternate_operation(PyObject* self, const CallArgs& call) {
  call.bind_none("upstream_alternate_operation");
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  Shared<AlternateOperation> alternate;
  std::string name;
  {
    const NetworkHold hold(HoldMode::Shared, sku.handle->home());
    alternate = sku.handle->lock()->top_producing_operation.alternate();
    if (alternate) name = alternate->lock()->name;
  }
  if (!alternate) return to_python::none();
  return new_instance(
      PyAlternateOperation{.name = std::move(name), .handle = std::move(alternate)});
}

// ---- planning type ----

PyObject* sku_get_planning_type(PyObject* self, const CallArgs& call) {
  call.bind_none("get_planning_type");
  return to_python::str(to_string(read_sku(self, [](const SKU& s) { return s.sku_type; })));
}

// Sets the type directly under the lock. Repeating the call changes nothing, and the method table
// below has no entry that switches the SKU back to another type.
PyObject* sku_enable_optimal_planning(PyObject* self, const CallArgs& call) {
  auto& sku = self_as<PySKU>(self);
  ExclusiveBorrow borrow(sku);
  call.bind_none("enable_optimal_planning");
  change_held(sku.handle, [](SKU& s) { s.sku_type = SKUType::Optimal; });
  return to_python::none();
}

PyObject* sku_is_optimal_planning(PyObject* self, const CallArgs& call) {
  call.bind_none("is_optimal_planning");
  return to_python::boolean(
      read_sku(self, [](const SKU& s) { return s.sku_type == SKUType::Optimal; }));
}

// ---- inventory ----

std::string long_date_message(const std::string& input, const std::string& reason) {
  // Quotes the rejected text along with the parser's reason. For the input "tomorrow" it begins
  // "Invalid date format. Expected YYYY-MM-DD, got: tomorrow. Error: ".
  return "Invalid date format. Expected YYYY-MM-DD, got: " + input + ". Error: " + reason;
}

// A checked date and quantity, passed from dated_quantity to the two methods that book stock.
struct DatedQuantity {
  Date date;
  double quantity;
};

// Shared argument handling for add_inventory and add_on_hand; function is the name bind is given.
// Both arguments are converted first, then the date is parsed, then the quantity is checked, so
// with a malformed date and an infinite quantity the date is what gets reported.
DatedQuantity dated_quantity(const CallArgs& call, const char* function) {
  static const char* const kNames[] = {"date", "quantity"};
  const auto args = call.bind(function, kNames, 2);
  const std::string text = convert::text(args[0], "date");
  const double quantity = convert::f64(args[1], "quantity");
  const Date date =
      convert::date(text, [&](const std::string& why) { return long_date_message(text, why); });
  // A non-finite booking would poison every later running total of the profile.
  convert::require_finite(quantity, "quantity");
  return {date, quantity};
}

// Books the quantity straight into the inventory profile. The wrapper needs only a shared borrow
// because its own fields stay as they are; change_held guards the SKU that is being changed.
PyObject* sku_add_inventory(PyObject* self, const CallArgs& call) {
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  // Finished before the SKU is locked, so a bad argument leaves the profile untouched.
  const auto [date, quantity] = dated_quantity(call, "add_inventory");
  change_held(sku.handle, [&](SKU& s) { s.inventory_profile.add_inventory(date, quantity); });
  return to_python::none();
}

// Takes the same arguments as add_inventory but goes through SKU::add_on_hand with the whole
// handle, so the model decides what is recorded besides the quantity.
PyObject* sku_add_on_hand(PyObject* self, const CallArgs& call) {
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  const auto [date, quantity] = dated_quantity(call, "add_on_hand");
  SKU::add_on_hand(sku.handle, date, quantity);
  return to_python::none();
}

PyObject* sku_create_peggings(PyObject* self, const CallArgs& call) {
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  call.bind_none("create_peggings");
  (void)SKU::create_peggings(sku.handle);
  return to_python::none();
}

PyObject* sku_show_upstream_lots(PyObject* self, const CallArgs& call) {
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  call.bind_none("show_upstream_lots");
  const std::vector<std::vector<std::string>> walks = SKU::show_upstream_lots(sku.handle);
  // One inner list per walk, in the order the model returned them. The lambda reads walks by
  // reference, which works because that local outlives the call.
  return cost_lists::list_of(walks.size(), [&](size_t i) { return to_python::str_list(walks[i]); });
}

// The SKU contributes only its name. The lots are looked up by that name in the scenario given as
// argument, which need not be the one this SKU belongs to.
PyObject* sku_print_local_lots(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"scenario_id"};
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  // No argument is required, so args[0] may be absent and convert::scenario_id has to cope with
  // that.
  const auto args = call.bind("print_local_lots", kNames, 0);
  const std::string scenario_id = convert::scenario_id(args[0]);
  const std::string name = read_held(sku.handle, [](const SKU& s) { return s.name; });
  SKU::print_local_lots_by_sku_name(name, scenario_id);
  return to_python::none();
}

// Installed as a static method: it ignores self and works on all SKUs, not on a single one.
PyObject* sku_reset_lot_remaining_quantity_for_all_skus(PyObject*, const CallArgs& call) {
  call.bind_none("reset_lot_remaining_quantity_for_all_skus");
  SKU::reset_lot_remaining_quantity_for_all_skus();
  return to_python::none();
}

PyObject* sku_print_inventory_profile(PyObject* self, const CallArgs& call) {
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  call.bind_none("print_inventory_profile");
  // The network is held before the SKU is locked, the same order as in the other methods that take
  // both.
  const NetworkHold hold(HoldMode::Shared, sku.handle->home());
  // A named guard keeps the lock until the function returns, so the heading and the profile
  // printed after it come from the same state.
  auto guard = sku.handle->lock();
  // Skips building the heading when info messages are switched off. The profile's own print call
  // below is made either way.
  if (log::enabled(log::Level::Info)) {
    log::write(log::Level::Info, "supply::models::sku", "Inventory Profile for " + guard->name);
  }
  guard->inventory_profile.print_inventory_profile();
  return to_python::none();
}

// Turns the dated changes into records with a running total. Changes of +100, -30 and +5 give
// on_hand values of 100, 70 and 75. The total is not stored anywhere but is worked out again on
// each call.
PyObject* sku_get_inventory_profile(PyObject* self, const CallArgs& call) {
  call.bind_none("get_inventory_profile");
  // A copy: the entries are read under the lock, the records are built after it.
  const auto entries = read_sku(self, [](const SKU& s) {
    // A view into the SKU's own entries, which must not leave the lock; the next line copies it
    // into a vector for that reason.
    const InventoryProfile::Entries view = s.inventory_profile.profile();
    return std::vector<InventoryProfile::Entry>(view.begin(), view.end());
  });
  // Starts empty and grows by appending, so a failure halfway leaves no unfilled slots in the
  // list.
  PyObject* list = PyList_New(0);
  if (list == nullptr) throw PythonErrorAlreadySet{};
  double on_hand = 0.0;
  try {
    for (const auto& [date, change] : entries) {
      on_hand += change;
      PyObject* record = to_python::dict({{"date", to_python::date(date)},
                                          {"flow", to_python::f64(change)},
                                          {"on_hand", to_python::f64(on_hand)}});
      // PyList_Append takes its own reference and does not take over ours. The record is therefore
      // released on the next line whether or not the append worked, and the status is tested only
      // after that.
      const int status = PyList_Append(list, record);
      Py_DECREF(record);
      if (status < 0) throw PythonErrorAlreadySet{};
    }
  } catch (...) {
    // Releases the list and, through it, the records already appended before the error goes on.
    Py_DECREF(list);
    throw;
  }
  return list;
}

// Parses a date argument with a short error: the fixed message followed by the parser's reason,
// without quoting the input as long_date_message does.
Date short_date(PyObject* object, const char* argument, const char* message) {
  const std::string text = convert::text(object, argument);
  return convert::date(text, [&](const std::string& why) { return message + why; });
}

// Adds up the changes up to and including the given date. Entries of +100 on day 1, -30 on day 3
// and +50 on day 5 give 70 when asked for day 3. Nothing is changed, so a plain read of the SKU is
// enough.
PyObject* sku_get_net_inventory(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"date"};
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  const auto args = call.bind("get_net_inventory", kNames, 1);
  const Date date = short_date(args[0], "date", "Invalid date format: ");
  const double total = read_held(sku.handle, [&](const SKU& s) {
    // Negative zero is the neutral start for floating-point addition, since -0.0 + x is x even
    // when x is -0.0. A date before the first entry therefore returns -0.0, which compares equal
    // to 0 but prints with a sign.
    double sum = -0.0;  // an empty sum is -0.0
    for (const auto& [day, change] : s.inventory_profile.profile()) {
      // Stopping at the first later day relies on the profile being in ascending date order. An
      // entry on the requested date itself still counts.
      if (day > date) break;
      sum += change;
    }
    return sum;
  });
  return to_python::f64(total);
}

// Unlike get_net_inventory, which sums the entries here, this leaves the calculation to the
// profile, so the two answers for the same date need not agree.
PyObject* sku_get_available_inventory(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"date"};
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  const auto args = call.bind("get_available_inventory", kNames, 1);
  const Date date = short_date(args[0], "date", "Invalid date format: ");
  // Held for writing: the answer may bring the profile's index up to date.
  return to_python::f64(change_held(
      sku.handle, [&](const SKU& s) { return s.inventory_profile.get_available_inventory(date); }));
}

// Both texts are converted before either is parsed, and each date has its own message, so the
// caller can tell which of the two was malformed.
PyObject* sku_calculate_days_of_inventory(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"from_date", "to_date"};
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  const auto args = call.bind("calculate_days_of_inventory", kNames, 2);
  const std::string from_text = convert::text(args[0], "from_date");
  const std::string to_text = convert::text(args[1], "to_date");
  const Date from = convert::date(
      from_text, [](const std::string& why) { return "Invalid from_date format: " + why; });
  const Date to = convert::date(
      to_text, [](const std::string& why) { return "Invalid to_date format: " + why; });
  // Held for writing: the answer may bring the profile's index up to date.
  return to_python::f64(change_held(sku.handle, [&](const SKU& s) {
    return s.inventory_profile.days_of_inventory_from_to(from, to);
  }));
}

// ---- demand plans ----

PyObject* sku_add_demand_plan(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"demand_plan"};
  auto& sku = self_as<PySKU>(self);
  ExclusiveBorrow borrow(sku);
  const auto args = call.bind("add_demand_plan", kNames, 1);
  // The wrapper is only read. Its plan is copied below, so the Python object stays usable and
  // separate from the SKU's list.
  const auto& plan = argument_as<PyDemandPlan>(args[0], "demand_plan");
  // A plan of another scenario's demand links the two networks.
  const Shared<Demand> demand = plan.plan.demand.lock();
  // Both networks are taken in one hold, because the push below ties them together. If the demand
  // no longer exists, lock() gave an empty handle and a null home is passed in its place. The
  // demand local also keeps the demand alive while its network is held.
  const NetworkHold hold(HoldMode::Exclusive,
                         {sku.handle->home(), demand ? demand->home() : nullptr}, Join::Yes);
  // Appends without looking for an equal plan, so adding the same plan twice stores it twice.
  sku.handle->lock()->demand_plans.push_back(plan.plan);
  return to_python::none();
}

// ---- costs ----

Date cost_date(const std::string& text) {
  return convert::date(text, [](const std::string& why) { return "Invalid date format: " + why; });
}

// Adds one cost period to the SKU. All five arguments are required, and the work runs in three
// stages: conversion from Python, checks and narrowing, then a single change under the lock.
PyObject* sku_set_cost_structure(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"start_date", "storage_cost", "unit_inbound_cost",
                                       "unit_outbound_cost", "unit_throughput_cost"};
  auto& sku = self_as<PySKU>(self);
  ExclusiveBorrow borrow(sku);
  const auto args = call.bind("set_cost_structure", kNames, 5);
  const std::string text = convert::text(args[0], "start_date");
  const double storage_cost = convert::f64(args[1], "storage_cost");
  const double unit_inbound_cost = convert::f64(args[2], "unit_inbound_cost");
  const double unit_outbound_cost = convert::f64(args[3], "unit_outbound_cost");
  const double unit_throughput_cost = convert::f64(args[4], "unit_throughput_cost");
  // Checked before the SKU is touched, so a bad date or cost leaves it without a table as
  // before.
  const Date start_date = cost_date(text);
  // The costs arrive as 64-bit numbers and are stored as 32-bit ones. Narrowing them here, ahead
  // of change_held, means a refused value cannot interrupt the change itself.
  const float storage = convert::finite_f32(storage_cost, "storage_cost");
  const float inbound = convert::finite_f32(unit_inbound_cost, "unit_inbound_cost");
  const float outbound = convert::finite_f32(unit_outbound_cost, "unit_outbound_cost");
  const float throughput = convert::finite_f32(unit_throughput_cost, "unit_throughput_cost");
  change_held(sku.handle, [&](SKU& s) {
    // The table is created with the first period. Until then get_cost_structure returns None;
    // later calls find the table and add to it.
    if (!s.cost) s.cost.emplace();
    s.cost->add_period(start_date, storage, inbound, outbound, throughput);
  });
  return to_python::none();
}

PyObject* sku_get_cost_structure(PyObject* self, const CallArgs& call) {
  call.bind_none("get_cost_structure");
  // Copies the whole table under the lock, so the loops and list building below work on a fixed
  // snapshot.
  const auto table = read_sku(self, [](const SKU& s) { return s.cost; });
  if (!table) return to_python::none();
  std::vector<Date> dates;
  // One vector per column, filled in step: position i in each of the six lists describes the same
  // period. Two periods give six lists of two elements.
  std::vector<float> storage, inbound, outbound, throughput, pegged;
  for (const SKUCostPeriod& period : table->periods) {
    dates.push_back(period.start_date);
    storage.push_back(period.storage_cost);
    inbound.push_back(period.unit_inbound_cost);
    outbound.push_back(period.unit_outbound_cost);
    throughput.push_back(period.unit_throughput_cost);
    // Not an input of set_cost_structure; it is read from the period and reported as the last
    // column.
    pegged.push_back(period.pegged_inventory);
  }
  // The order of these callables fixes the positions in the tuple that Python code unpacks, and
  // the method's documentation lists them in the same order.
  return cost_lists::tuple(
      [&] { return cost_lists::dates(dates); }, [&] { return cost_lists::floats(storage); },
      [&] { return cost_lists::floats(inbound); }, [&] { return cost_lists::floats(outbound); },
      [&] { return cost_lists::floats(throughput); }, [&] { return cost_lists::floats(pegged); });
}

// Unlike set_cost_structure, the model itself can refuse this change, so its Result has to be
// carried out and checked.
PyObject* sku_set_sourcing_cost(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"start_date", "unit_sourcing_cost"};
  auto& sku = self_as<PySKU>(self);
  ExclusiveBorrow borrow(sku);
  const auto args = call.bind("set_sourcing_cost", kNames, 2);
  const std::string text = convert::text(args[0], "start_date");
  const double unit_sourcing_cost = convert::f64(args[1], "unit_sourcing_cost");
  const Date start_date = cost_date(text);
  const float sourcing = convert::finite_f32(unit_sourcing_cost, "unit_sourcing_cost");
  // The result leaves change_held as a value, so the error is raised after the SKU's lock has been
  // released.
  const Result<void> result =
      change_held(sku.handle, [&](SKU& s) { return s.set_sourcing_cost(start_date, sourcing); });
  // A refusal by the model becomes a Python ValueError.
  if (!result) raise_value_error(result.error());
  return to_python::none();
}

// Python reads the text before "--" as the signature, which is where scenario_id gets its visible
// default of None.
constexpr const char* kFetchDoc =
    "fetch(name, scenario_id=None)\n--\n\n"
    "Find a SKU by name\n\n"
    "Args:\n    name: The name of the SKU to find\n\n"
    "Returns:\n    The found SKU, or None if not found";

// Entries marked METH_STATIC are called on the class and ignore self; the others get the instance.
// The null entry at the end is how CPython finds the end of the table.
PyMethodDef sku_methods[] = {
    method<sku_create<&SKU::create_with_scenario, kCreate>>(
        "create", "create(product_id, location_id, scenario_id=None)\n--\n\n", METH_STATIC),
    method<sku_create<&SKU::create_customer_sku_with_scenario, kCreateCustomerSku>>(
        "create_customer_sku",
        "create_customer_sku(product_id, location_id, scenario_id=None)\n--\n\n", METH_STATIC),
    method<sku_create<&SKU::create_vendor_sku_with_scenario, kCreateVendorSku>>(
        "create_vendor_sku", "create_vendor_sku(product_id, location_id, scenario_id=None)\n--\n\n",
        METH_STATIC),
    method<sku_fetch>("fetch", kFetchDoc, METH_STATIC),
    method<sku_add_operation<&SKU::add_producing_operation, kAddProducingOperation>>(
        "add_producing_operation",
        "add_producing_operation($self, operation)\n--\n\nAdd a producing operation for this SKU"),
    method<sku_add_operation<&SKU::add_producing_operation, kAddManufacturingProcess>>(
        "add_manufacturing_process", "add_manufacturing_process($self, operation)\n--\n\n"),
    method<sku_add_operation<&SKU::add_producing_operation, kAddSourcingProcess>>(
        "add_sourcing_process", "add_sourcing_process($self, operation)\n--\n\n"),
    method<sku_add_operation<&SKU::add_producing_operation, kAddFulfillmentProcess>>(
        "add_fulfillment_process", "add_fulfillment_process($self, operation)\n--\n\n"),
    method<sku_add_operation<&SKU::add_consuming_operation, kAddConsumingOperation>>(
        "add_consuming_operation",
        "add_consuming_operation($self, operation)\n--\n\nAdd a consuming operation for this SKU"),
    method<sku_producing_operations>("producing_operations", "producing_operations($self)\n--\n\n"),
    method<sku_process_sources>(
        "process_sources",
        "process_sources($self)\n--\n\n"
        "Generate the top producing operation for this SKU\n\n"
        "With several producing operations an alternate operation is created that groups them;\n"
        "with one, that operation becomes the top producer."),
    method<sku_top_producing_operation_type>("top_producing_operation_type",
                                             "top_producing_operation_type($self)\n--\n\n"
                                             "Get the type of the top producing operation\n\n"
                                             "Returns:\n    'Basic', 'Alternate', or 'None'"),
    method<sku_upstream_basic_operation>(
        "upstream_basic_operation",
        "upstream_basic_operation($self)\n--\n\n"
        "Get the top producing operation if it's a basic operation\n\n"
        "Returns:\n    The operation, or None"),
    method<sku_upstream_alternate_operation>(
        "upstream_alternate_operation",
        "upstream_alternate_operation($self)\n--\n\n"
        "Get the top producing operation if it's an alternate operation\n\n"
        "Returns:\n    The alternate operation, or None"),
    method<sku_get_planning_type>("get_planning_type",
                                  "get_planning_type($self)\n--\n\n"
                                  "Get the current planning type for this SKU\n\n"
                                  "Returns:\n    'Simple', 'Optimal', 'Unlimited', or 'Supply'"),
    method<sku_enable_optimal_planning>(
        "enable_optimal_planning",
        "enable_optimal_planning($self)\n--\n\n"
        "Enable optimal planning for this SKU\n\n"
        "The SKU is then planned by the optimal planning service, which can \"borrow\" inventory\n"
        "from future periods when it can guarantee replenishment by the time those future\n"
        "demands occur. For example, stock received next week can serve a demand today when a\n"
        "replenishment arrives before the demand that stock was meant for."),
    method<sku_is_optimal_planning>("is_optimal_planning",
                                    "is_optimal_planning($self)\n--\n\n"
                                    "Check if this SKU is using optimal planning"),
    method<sku_add_inventory>("add_inventory",
                              "add_inventory($self, date, quantity)\n--\n\n"
                              "Add inventory for this SKU at a specific date\n\n"
                              "Args:\n    date: Date in 'YYYY-MM-DD' format\n"
                              "    quantity: Quantity to add"),
    method<sku_add_on_hand>("add_on_hand",
                            "add_on_hand($self, date, quantity)\n--\n\n"
                            "Add on-hand inventory for this SKU at a specific date\n\n"
                            "Args:\n    date: Date in 'YYYY-MM-DD' format\n"
                            "    quantity: Quantity to add"),
    method<sku_print_inventory_profile>("print_inventory_profile",
                                        "print_inventory_profile($self)\n--\n\n"
                                        "Print the inventory profile for this SKU"),
    method<sku_get_inventory_profile>(
        "get_inventory_profile",
        "get_inventory_profile($self)\n--\n\n"
        "Get the inventory profile for this SKU\n\n"
        "Returns:\n    A list of records sorted by date, each with 'date' (a YYYY-MM-DD string),\n"
        "    'flow' (positive for production, negative for consumption) and 'on_hand' (the\n"
        "    running total)."),
    method<sku_get_net_inventory>("get_net_inventory", "get_net_inventory($self, date)\n--\n\n"),
    method<sku_get_available_inventory>("get_available_inventory",
                                        "get_available_inventory($self, date)\n--\n\n"),
    method<sku_calculate_days_of_inventory>(
        "calculate_days_of_inventory",
        "calculate_days_of_inventory($self, from_date, to_date)\n--\n\n"
        "Calculate days of inventory between two dates for this SKU\n\n"
        "Args:\n    from_date: Start date in 'YYYY-MM-DD' format\n"
        "    to_date: End date in 'YYYY-MM-DD' format\n\n"
        "Returns:\n    float: the inventory-days"),
    method<sku_add_demand_plan>("add_demand_plan", "add_demand_plan($self, demand_plan)\n--\n\n"),
    method<sku_create_peggings>(
        "create_peggings",
        "create_peggings($self)\n--\n\n"
        "Create peggings (lot mappings) for this SKU\n\n"
        "Creates lot mappings between production and consumption flows, establishing the\n"
        "relationships between upstream and downstream lots.\n\n"
        "Returns:\n    None"),
    method<sku_show_upstream_lots>(
        "show_upstream_lots",
        "show_upstream_lots($self)\n--\n\n"
        "Display the upstream lots for this SKU\n\n"
        "Shows the hierarchy of upstream lots for this SKU, with the relationships between\n"
        "the lots and their quantities.\n\n"
        "Returns:\n    list[list[str]]: the lines of each lot's upstream walk, one list per lot"),
    method<sku_print_local_lots>("print_local_lots",
                                 "print_local_lots($self, scenario_id=None)\n--\n\n"),
    method<sku_reset_lot_remaining_quantity_for_all_skus>(
        "reset_lot_remaining_quantity_for_all_skus",
        "reset_lot_remaining_quantity_for_all_skus()\n--\n\n", METH_STATIC),
    method<sku_set_cost_structure>(
        "set_cost_structure",
        "set_cost_structure($self, start_date, storage_cost, unit_inbound_cost, "
        "unit_outbound_cost, unit_throughput_cost)\n--\n\n"
        "Set up a cost structure for this SKU with a single period\n\n"
        "Each call adds one period; earlier periods stay.\n\n"
        "Args:\n    start_date (str): First day of the period in 'YYYY-MM-DD' format\n"
        "    storage_cost (f32): Storage cost spread over the stock pegged in the period\n"
        "    unit_inbound_cost (f32): Cost per unit received\n"
        "    unit_outbound_cost (f32): Cost per unit shipped\n"
        "    unit_throughput_cost (f32): Cost per unit passed through"),
    method<sku_get_cost_structure>(
        "get_cost_structure",
        "get_cost_structure($self)\n--\n\n"
        "Get the current cost structure of the SKU\n\n"
        "Returns:\n    None without cost periods, else a tuple of six lists, one element per\n"
        "    period: start dates, storage costs, inbound, outbound and throughput costs, and\n"
        "    the pegged inventory"),
    method<sku_set_sourcing_cost>(
        "set_sourcing_cost",
        "set_sourcing_cost($self, start_date, unit_sourcing_cost)\n--\n\n"
        "Set sourcing cost for a specific period\n\n"
        "Args:\n    start_date (str): Start date of the period in 'YYYY-MM-DD' format\n"
        "    unit_sourcing_cost (f32): The sourcing cost per unit"),
    method<sku_get_supply_chain>("get_supply_chain", kSkuGetSupplyChainDoc),
    method<sku_visualize_upstream_supply_chain>("visualize_upstream_supply_chain",
                                                kSkuVisualizeUpstreamSupplyChainDoc),
    {nullptr, nullptr, 0, nullptr},
};

// location_type and location_category are two names for the same getter and always agree. No entry
// has a setter, so changes to an SKU go through its methods.
PyGetSetDef sku_properties[] = {
    {"name", getter<sku_name>, nullptr, nullptr, nullptr},
    {"product_name", getter<sku_product_name>, nullptr, nullptr, nullptr},
    {"location_name", getter<sku_location_name>, nullptr, nullptr, nullptr},
    {"scenario_id", getter<sku_scenario_id>, nullptr, nullptr, nullptr},
    {"level", getter<sku_level>, nullptr, nullptr, nullptr},
    {"location_type", getter<sku_location_type>, nullptr, nullptr, nullptr},
    {"location_category", getter<sku_location_type>, nullptr, nullptr, nullptr},
    {"consuming_operations", getter<sku_consuming_operations>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Gives code outside the unnamed namespace a way to wrap an SKU. The name is read through the
// handle at once, so a caller should deal with a null handle first, as sku_fetch does.
PyObject* new_sku_instance(Shared<SKU> handle) {
  return make_sku(std::move(handle));
}

void define_sku_class(nb::handle type) {
  install_constructor<sku_new>(type);
  install_members(type, {.methods = sku_methods, .properties = sku_properties});
}

}  // namespace supply::py
