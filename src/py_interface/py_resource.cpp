// PyResource: creation, capacity buckets and the constrained flag of a resource.

#include <optional>
#include <string>
#include <vector>

#include "models/resource.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/held.h"

namespace supply::py {
namespace {

// Wraps a shared Resource handle for Python and converts arguments and results around each model
// call. Methods that change the resource take an exclusive borrow of the wrapper, those that read
// it take a shared one, and the model is then reached through a held read or change. Arguments are
// converted and checked before the model is locked, so a refused call changes nothing. The wrapper
// keeps its own copy of the name, which this helper reads from the model before the handle is
// moved into the new instance.
PyObject* make_resource(Shared<Resource> handle) {
  std::string name = read_held(handle, [](const Resource& r) { return r.resource_name; });
  return new_instance(PyResource{.name = std::move(name), .handle = std::move(handle)});
}

// ---- creation and lookup ----

PyObject* resource_new(PyObject*, const CallArgs& call) {
  // Only the first name is required, so scenario_id may be left out; convert::scenario_id settles
  // the value used in that case.
  static const char* const kNames[] = {"name", "scenario_id"};
  const auto args = call.bind("PyResource", kNames, 1);
  std::string name = convert::text(args[0], "name");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Resource::from_name_with_scenario(name, scenario_id);
  // The name given by the caller is stored as it is, not read back from the model as make_resource
  // does. It can be moved only here, after the lookup above has used it.
  return new_instance(PyResource{.name = std::move(name), .handle = std::move(handle)});
}

PyObject* resource_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string name = convert::text(args[0], "name");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Resource::fetch_with_scenario(name, scenario_id);
  // A lookup that finds nothing gives a null handle and so None, not an exception. The test must
  // come before make_resource, which reads the name through the handle.
  return handle ? make_resource(std::move(handle)) : to_python::none();
}

// ---- attributes ----

PyObject* resource_name(PyObject* self) {
  // Answers from the wrapper's own copy, so no lock on the model is needed. A later change to the
  // model's resource_name would not show here.
  auto& resource = self_as<PyResource>(self);
  SharedBorrow borrow(resource);
  return to_python::str(resource.name);
}

// Keeps the shared borrow for the whole read. The callbacks return their field by value, so the
// result stays valid after the borrow and the lock are released.
template <class Read>
auto read_resource(PyObject* self, Read read) {
  auto& resource = self_as<PyResource>(self);
  SharedBorrow borrow(resource);
  return read_held(resource.handle, read);
}

PyObject* resource_scenario_id(PyObject* self) {
  return to_python::str(read_resource(self, [](const Resource& r) { return r.scenario_id; }));
}

PyObject* resource_is_constrained(PyObject* self) {
  return to_python::boolean(
      read_resource(self, [](const Resource& r) { return r.is_constrained; }));
}

// ---- capacity ----

Date bucket_date(const std::string& text) {
  // The callback captures the text by reference to quote it in the error. For "abc" the message
  // starts "Invalid date format. Expected YYYY-MM-DD, got: abc. Error: " and ends with the
  // parser's reason.
  return convert::date(text, [&](const std::string& why) {
    return "Invalid date format. Expected YYYY-MM-DD, got: " + text + ". Error: " + why;
  });
}

PyObject* resource_set_capacity(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"date", "capacity"};
  auto& resource = self_as<PyResource>(self);
  // The borrow comes before the arguments are converted and lasts until return, so it also covers
  // any Python code that a conversion runs.
  ExclusiveBorrow borrow(resource);
  const auto args = call.bind("set_capacity", kNames, 2);
  const std::string text = convert::text(args[0], "date");
  const double capacity = convert::f64(args[1], "capacity");
  // The date is parsed before the capacity is checked, so a call with both a bad date and a NaN
  // capacity reports the date.
  const Date date = bucket_date(text);
  // A non-finite capacity would poison every later booking and search.
  convert::require_finite(capacity, "capacity");
  change_held(resource.handle, [&](Resource& r) { r.set_capacity(date, capacity); });
  return to_python::none();
}

PyObject* resource_set_capacity_with_line_utilization(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"date", "capacity", "line_utilization"};
  auto& resource = self_as<PyResource>(self);
  ExclusiveBorrow borrow(resource);
  const auto args = call.bind("set_capacity_with_line_utilization", kNames, 3);
  const std::string text = convert::text(args[0], "date");
  const double capacity = convert::f64(args[1], "capacity");
  const double line_utilization = convert::f64(args[2], "line_utilization");
  const Date date = bucket_date(text);
  // A non-finite capacity would poison every later booking and search.
  convert::require_finite(capacity, "capacity");
  // Capacity and utilization go into the model in one call under one hold, so they cannot be split
  // by another change in between.
  change_held(resource.handle, [&](Resource& r) {
    r.set_capacity_with_line_utilization(date, capacity, line_utilization);
  });
  return to_python::none();
}

PyObject* resource_get_line_utilization(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"date"};
  auto& resource = self_as<PyResource>(self);
  SharedBorrow borrow(resource);
  const auto args = call.bind("get_line_utilization", kNames, 1);
  const std::string text = convert::text(args[0], "date");
  const Date date = bucket_date(text);
  // Declared outside the block so that the value outlives the locks. The inner scope drops the
  // guard first and then the network hold, and the Python float is made after both.
  std::optional<double> utilization;
  {
    const NetworkHold hold(HoldMode::Shared, resource.handle->home());
    auto guard = resource.handle->lock();
    utilization = guard->line_utilization_in_force(date);
  }
  // The test is for presence, not for zero: a stored utilization of 0.0 comes back as 0.0, and
  // only an empty optional becomes None.
  return utilization ? to_python::f64(*utilization) : to_python::none();
}

PyObject* resource_set_constrained(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"is_constrained"};
  auto& resource = self_as<PyResource>(self);
  ExclusiveBorrow borrow(resource);
  const auto args = call.bind("set_constrained", kNames, 1);
  const bool is_constrained = convert::boolean(args[0], "is_constrained");
  // Assigns the flag directly; the change touches no capacity bucket.
  change_held(resource.handle, [&](Resource& r) { r.is_constrained = is_constrained; });
  return to_python::none();
}

PyObject* resource_print_all_capacity_buckets(PyObject* self, const CallArgs& call) {
  auto& resource = self_as<PyResource>(self);
  SharedBorrow borrow(resource);
  call.bind_none("print_all_capacity_buckets");
  // The printing runs inside the read, so the buckets cannot change under it while it walks them.
  read_held(resource.handle, [](const Resource& r) { r.print_all_capacity_buckets(); });
  return to_python::none();
}

PyObject* resource_get_capacity_buckets(PyObject* self, const CallArgs& call) {
  call.bind_none("get_capacity_buckets");
  // One consistent picture, read in one hold of the lock; the dicts are made after it.
  const auto buckets = read_resource(self, [](const Resource& r) { return r.capacity_buckets(); });
  // The new list has its full length but null slots, so each one must be filled before the list is
  // handed to Python.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(buckets.size()));
  if (list == nullptr) throw PythonErrorAlreadySet{};
  // The list is a raw owned pointer, and the conversions below can throw, so it needs an explicit
  // release on that path.
  try {
    for (size_t i = 0; i < buckets.size(); ++i) {
      const CapacityBucket& bucket = buckets[i];
      // The end date goes out as text, unlike the start date, because the last bucket has no real
      // end and shows 'INF FUTURE' instead.
      PyObject* record =
          to_python::dict({{"start_date", to_python::date(bucket.start_date)},
                           {"end_date", to_python::str(capacity_end_text(bucket.end_date))},
                           {"available_capacity", to_python::f64(bucket.available_capacity)},
                           {"original_capacity", to_python::f64(bucket.original_capacity)}});
      // PyList_SET_ITEM takes over the reference to the record, so it must not be released here as
      // well.
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), record);
    }
  } catch (...) {
    // Frees the records already stored along with the list; slots still null are skipped.
    Py_DECREF(list);
    throw;
  }
  return list;
}

// ---- cost ----

PyObject* resource_set_cost_structure(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"start_date", "unit_fixed_cost", "unit_cost"};
  auto& resource = self_as<PyResource>(self);
  ExclusiveBorrow borrow(resource);
  const auto args = call.bind("set_cost_structure", kNames, 3);
  const std::string text = convert::text(args[0], "start_date");
  const double unit_fixed_cost = convert::f64(args[1], "unit_fixed_cost");
  const double unit_cost = convert::f64(args[2], "unit_cost");
  const Date start_date = bucket_date(text);
  // Both costs are narrowed from double to float before any lock is taken, so a failed conversion
  // leaves the cost structure alone. Narrowing rounds: 0.1 goes on as about 0.10000000149.
  const float fixed = convert::finite_f32(unit_fixed_cost, "unit_fixed_cost");
  const float per_unit = convert::finite_f32(unit_cost, "unit_cost");
  // The network hold is taken before the resource's own lock, the same order as in
  // resource_get_line_utilization. One guard then covers both the test for an existing structure
  // and the added period.
  const NetworkHold hold(HoldMode::Exclusive, resource.handle->home());
  auto guard = resource.handle->lock();
  // Only the first call creates the empty structure. With calls for 2024-01-01 and then
  // 2024-07-01, the first creates it and adds a period, while the second only adds, so the January
  // period stays.
  if (!guard->cost) guard->set_cost_structure(ResourceCostStructure{});
  guard->cost->add_period(start_date, fixed, per_unit);
  return to_python::none();
}

// The signature has no $self because fetch is registered with METH_STATIC and is called without an
// instance.
constexpr const char* kFetchDoc =
    "fetch(name, scenario_id=None)\n--\n\n"
    "Find a Resource by name\n\n"
    "Args:\n    name (str): The name of the Resource to find\n"
    "    scenario_id (str, optional): The scenario to look in; \"Base\" when None\n\n"
    "Returns:\n    PyResource: The found Resource, or None if not found";

// CPython keeps pointers into this table, so it needs static storage, and the null entry marks its
// end. The part of each text before "--" is read as the signature that Python's help shows.
PyMethodDef resource_methods[] = {
    method<resource_set_capacity>(
        "set_capacity",
        "set_capacity($self, date, capacity)\n--\n\n"
        "Set capacity for a specific date\n\n"
        "Args:\n    date (str): Bucket start date in 'YYYY-MM-DD' format\n"
        "    capacity (float): Capacity from that date on"),
    method<resource_set_capacity_with_line_utilization>(
        "set_capacity_with_line_utilization",
        "set_capacity_with_line_utilization($self, date, capacity, line_utilization)\n--\n\n"
        "Set capacity with line utilization for a specific date\n\n"
        "Args:\n    date (str): Bucket start date in 'YYYY-MM-DD' format\n"
        "    capacity (float): Capacity from that date on\n"
        "    line_utilization (float): Efficiency factor of the bucket"),
    method<resource_get_line_utilization>(
        "get_line_utilization",
        "get_line_utilization($self, date)\n--\n\n"
        "Get the line utilization for a specific date\n\n"
        "Args:\n    date (str): Date in 'YYYY-MM-DD' format\n\n"
        "Returns:\n    float: The line utilization of the bucket in force, or None"),
    method<resource_set_constrained>("set_constrained",
                                     "set_constrained($self, is_constrained)\n--\n\n"
                                     "Set whether the resource is constrained"),
    method<resource_print_all_capacity_buckets>("print_all_capacity_buckets",
                                                "print_all_capacity_buckets($self)\n--\n\n"
                                                "Print all capacity buckets for this resource\n\n"
                                                "The table goes to the log at info level."),
    method<resource_get_capacity_buckets>(
        "get_capacity_buckets",
        "get_capacity_buckets($self)\n--\n\n"
        "Get all capacity buckets for this resource\n\n"
        "Returns:\n    list[dict]: One dict per bucket in date order, with 'start_date',\n"
        "    'end_date' ('INF FUTURE' for the last), 'available_capacity' and\n"
        "    'original_capacity'"),
    method<resource_fetch>("fetch", kFetchDoc, METH_STATIC),
    method<resource_set_cost_structure>(
        "set_cost_structure",
        "set_cost_structure($self, start_date, unit_fixed_cost, unit_cost)\n--\n\n"
        "Set cost structure for this resource for a specific period\n\n"
        "Each call adds one period; earlier periods stay.\n\n"
        "Args:\n    start_date (str): First day of the period in 'YYYY-MM-DD' format\n"
        "    unit_fixed_cost (f32): Fixed cost, once per costed load\n"
        "    unit_cost (f32): Cost per unit of resource quantity"),
    {nullptr, nullptr, 0, nullptr},
};

// No entry has a setter, so assigning to is_constrained raises AttributeError; the flag is changed
// through set_constrained.
PyGetSetDef resource_properties[] = {
    {"name", getter<resource_name>, nullptr, nullptr, nullptr},
    {"scenario_id", getter<resource_scenario_id>, nullptr, nullptr, nullptr},
    {"is_constrained", getter<resource_is_constrained>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Gives code outside this file's unnamed namespace access to make_resource. The handle must point
// to a resource, since the name is read through it.
PyObject* new_resource_instance(Shared<Resource> handle) {
  return make_resource(std::move(handle));
}

// Unlike plans, resources can be created from Python, so a constructor is installed along with the
// members.
void define_resource_class(nb::handle type) {
  install_constructor<resource_new>(type);
  install_members(type, {.methods = resource_methods, .properties = resource_properties});
}

}  // namespace supply::py
