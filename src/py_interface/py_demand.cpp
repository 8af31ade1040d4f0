// PyDemand and PyDemandPlan: customer demands, their quantity distributions and their plans.

#include <string>
#include <vector>

#include "core/log.h"
#include "models/demand.h"
#include "models/distribution.h"
#include "models/sku.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/held.h"

namespace supply::py {
namespace {

// Repeats the rejected input so the caller can find it: "2024/01/05" gives "Invalid date format.
// Expected YYYY-MM-DD, got: 2024/01/05. Error: " followed by the parser's reason. Used for request
// dates and plan dates.
std::string long_date_message(const std::string& input, const std::string& reason) {
  return "Invalid date format. Expected YYYY-MM-DD, got: " + input + ". Error: " + reason;
}

// ---- PyDemand: creation ----

PyObject* demand_new(PyObject*, const CallArgs& call) {
  // The first five names are required and scenario_id may be left out. The order must match the
  // args indices used below.
  static const char* const kNames[] = {"id",           "quantity", "request_date",
                                       "max_lateness", "sku",      "scenario_id"};
  const auto args = call.bind("PyDemand", kNames, 5);
  const std::string id = convert::text(args[0], "id");
  const double quantity = convert::f64(args[1], "quantity");
  const std::string request_text = convert::text(args[2], "request_date");
  // Kept as uint16_t, so the value can range from 0 to 65535.
  const uint16_t max_lateness = convert::u16(args[3], "max_lateness");
  const auto& sku = argument_as<PySKU>(args[4], "sku");
  const std::string scenario_id = convert::scenario_id(args[5]);
  // The date is parsed and the quantity checked after every argument has passed its type
  // conversion. A sku of the wrong type is therefore reported before a malformed date, and a
  // malformed date before an infinite quantity.
  const Date request_date = convert::date(
      request_text, [&](const std::string& why) { return long_date_message(request_text, why); });
  convert::require_finite(quantity, "quantity");
  // The demand is given the handle held by the PySKU, not the Python object itself.
  auto handle =
      Demand::new_with_scenario(id, quantity, request_date, max_lateness, sku.handle, scenario_id);
  return new_instance(PyDemand{.handle = std::move(handle)});
}

// ---- PyDemand: attributes ----

template <class Read>
auto read_demand(PyObject* self, Read read) {
  // Shared path of the demand getters: borrow the wrapper, then run the reader on the held Demand.
  // The plain auto return type makes the result a value, so it stays valid after the borrow ends,
  // and the getters build their Python objects from it afterwards.
  auto& demand = self_as<PyDemand>(self);
  SharedBorrow borrow(demand);
  return read_held(demand.handle, read);
}

PyObject* demand_id(PyObject* self) {
  return to_python::str(read_demand(self, [](const Demand& d) { return d.id; }));
}

// The SKU is locked inside the read of the demand, just long enough to copy its name. A demand
// without a SKU gives an empty string, not None.
PyObject* demand_sku(PyObject* self) {
  return to_python::str(read_demand(
      self, [](const Demand& d) { return d.sku ? d.sku->lock()->name : std::string(); }));
}

PyObject* demand_quantity(PyObject* self) {
  return to_python::f64(read_demand(self, [](const Demand& d) { return d.quantity; }));
}

PyObject* demand_request_date(PyObject* self) {
  return to_python::date(read_demand(self, [](const Demand& d) { return d.request_date; }));
}

PyObject* demand_max_lateness(PyObject* self) {
  return to_python::i64(read_demand(self, [](const Demand& d) { return d.max_lateness; }));
}

PyObject* demand_priority(PyObject* self) {
  return to_python::i64(read_demand(self, [](const Demand& d) { return d.priority; }));
}

// Asks the Demand on every access; the wrapper keeps no copy of the result.
PyObject* demand_planned_quantity(PyObject* self) {
  return to_python::f64(read_demand(self, [](const Demand& d) { return d.planned_quantity(); }));
}

// True once a distribution is stored, for example by set_normal_quantity, even if no value has
// been drawn from it yet.
PyObject* demand_has_stochastic_quantity(PyObject* self) {
  return to_python::boolean(
      read_demand(self, [](const Demand& d) { return d.distribution.has_value(); }));
}

// ---- PyDemand: changes ----

PyObject* demand_set_priority(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"priority"};
  auto& demand = self_as<PyDemand>(self);
  ExclusiveBorrow borrow(demand);
  const auto args = call.bind("set_priority", kNames, 1);
  // Converted before change_held, so a value that isn't a valid 32-bit integer raises and the old
  // priority stays.
  const int32_t priority = convert::i32(args[0], "priority");
  change_held(demand.handle, [&](Demand& d) { d.priority = priority; });
  return to_python::none();
}

// Replaces the distribution. Non-finite parameters are refused here; the others are checked
// only when a value is drawn.
template <class Kind>
PyObject* set_distribution(PyObject* self, const CallArgs& call, const char* function,
                           const char* first, const char* second) {
  // Not static, unlike the other name tables, because each caller passes its own parameter names.
  // The same names serve for binding and for error messages.
  const char* const names[] = {first, second};
  auto& demand = self_as<PyDemand>(self);
  ExclusiveBorrow borrow(demand);
  const auto args = call.bind(function, names, 2);
  const double a = convert::f64(args[0], first);
  const double b = convert::f64(args[1], second);
  convert::require_finite(a, first);
  convert::require_finite(b, second);
  // The whole distribution is replaced and its value starts empty; the demand's quantity isn't
  // touched. With a quantity of 100, set_normal_quantity(50, 5) still leaves 100 until
  // update_stochastic_quantity draws a new one.
  change_held(demand.handle, [&](Demand& d) {
    // Kind{a, b} fills the members by position, so the two names a caller passes must follow the
    // member order of its Kind.
    d.distribution = DemandDistribution{
        .quantity = StochasticProperty{.distribution = Kind{a, b}, .value = std::nullopt}};
  });
  return to_python::none();
}

// Supplies the distribution type and the Python-visible names; set_distribution does the
// conversion, the checks and the storing.
PyObject* demand_set_normal_quantity(PyObject* self, const CallArgs& call) {
  return set_distribution<Normal>(self, call, "set_normal_quantity", "mean", "std_dev");
}

// The lower bound comes first, and set_distribution doesn't compare the two bounds.
PyObject* demand_set_uniform_quantity(PyObject* self, const CallArgs& call) {
  return set_distribution<Uniform>(self, call, "set_uniform_quantity", "min", "max");
}

// Draws a new quantity and returns the one the demand holds afterwards. A failed draw raises
// nothing: a demand at 100 returns 100 again, so the caller can't tell from the number alone
// whether a draw took place.
PyObject* demand_update_stochastic_quantity(PyObject* self, const CallArgs& call) {
  auto& demand = self_as<PyDemand>(self);
  ExclusiveBorrow borrow(demand);
  call.bind_none("update_stochastic_quantity");
  double quantity = 0.0;
  {
    // Exclusive because the draw changes the demand. The block ends the hold before the Python
    // float is made.
    const NetworkHold hold(HoldMode::Exclusive, demand.handle->home());
    auto guard = demand.handle->lock();
    const Result<double> drawn = guard->resample_quantity();
    // Read under the same lock as the draw, so no other change can slip in between. It is taken
    // from the demand and not from drawn, which has no value after a failure.
    quantity = guard->quantity;
    // A failed draw keeps the quantity; the reason is only worth a warning.
    if (!drawn && log::enabled(log::Level::Warn)) {
      // Stays inside the block because guard->id needs the lock.
      log::write(log::Level::Warn, "supply::py_interface::py_demand",
                 "Stochastic quantity of demand " + guard->id + " not updated: " + drawn.error());
    }
  }
  return to_python::f64(quantity);
}

// Adds a plan to the demand and returns it as a PyDemandPlan. The type conversions, the date and
// the finite check all come first, so bad input adds nothing.
PyObject* demand_create_demand_plan(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"quantity", "date"};
  auto& demand = self_as<PyDemand>(self);
  ExclusiveBorrow borrow(demand);
  const auto args = call.bind("create_demand_plan", kNames, 2);
  const double quantity = convert::f64(args[0], "quantity");
  const std::string text = convert::text(args[1], "date");
  const Date date =
      convert::date(text, [&](const std::string& why) { return long_date_message(text, why); });
  convert::require_finite(quantity, "quantity");
  // add_demand_plan takes the handle, not a locked Demand, and this function holds no lock of its
  // own around the call.
  DemandPlan plan = Demand::add_demand_plan(demand.handle, quantity, date, false);
  // The wrapper takes the returned DemandPlan itself rather than a handle, so reading it later
  // doesn't go back to the demand.
  return new_instance(PyDemandPlan{.plan = std::move(plan)});
}

// ---- PyDemand: printing ----

PyObject* demand_print_demand_plans(PyObject* self, const CallArgs& call) {
  // Prints the heading and then the same output as print_demand_plan. The heading comes out before
  // the demand is read, so it appears even when there are no plans.
  auto& demand = self_as<PyDemand>(self);
  SharedBorrow borrow(demand);
  call.bind_none("print_demand_plans");
  print_demand_plan_heading();
  read_held(demand.handle, [](const Demand& d) { d.print_demand_plan(); });
  return to_python::none();
}

// Leaves the heading out, so a caller can print it once with print_demand_plan_header and then
// call this for several demands.
PyObject* demand_print_demand_plan(PyObject* self, const CallArgs& call) {
  auto& demand = self_as<PyDemand>(self);
  SharedBorrow borrow(demand);
  call.bind_none("print_demand_plan");
  read_held(demand.handle, [](const Demand& d) { d.print_demand_plan(); });
  return to_python::none();
}

// Static, so there is no wrapper to borrow and no demand to read.
PyObject* demand_print_demand_plan_header(PyObject*, const CallArgs& call) {
  call.bind_none("print_demand_plan_header");
  print_demand_plan_heading();
  return to_python::none();
}

// METH_STATIC on print_demand_plan_header matches its docstring, which has no $self, and its
// function, which ignores the first parameter. The null row must stay last.
PyMethodDef demand_methods[] = {
    method<demand_set_priority>("set_priority",
                                "set_priority($self, priority)\n--\n\n"
                                "Set the priority of the demand"),
    method<demand_print_demand_plans>("print_demand_plans",
                                      "print_demand_plans($self)\n--\n\n"
                                      "Print all demand plans for this demand"),
    method<demand_set_normal_quantity>("set_normal_quantity",
                                       "set_normal_quantity($self, mean, std_dev)\n--\n\n"
                                       "Set a normal distribution for the demand quantity"),
    method<demand_set_uniform_quantity>("set_uniform_quantity",
                                        "set_uniform_quantity($self, min, max)\n--\n\n"
                                        "Set a uniform distribution for the demand quantity"),
    method<demand_update_stochastic_quantity>(
        "update_stochastic_quantity",
        "update_stochastic_quantity($self)\n--\n\n"
        "Update the demand quantity based on its distribution"),
    method<demand_create_demand_plan>("create_demand_plan",
                                      "create_demand_plan($self, quantity, date)\n--\n\n"
                                      "Create a demand plan with specified quantity and date"),
    method<demand_print_demand_plan>("print_demand_plan",
                                     "print_demand_plan($self)\n--\n\n"
                                     "Print the demand plan details"),
    method<demand_print_demand_plan_header>("print_demand_plan_header",
                                            "print_demand_plan_header()\n--\n\n"
                                            "Print the demand plan header (static method)",
                                            METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

// These attributes have no setter. Priority, for instance, is changed through set_priority, which
// converts the value and writes it with change_held.
PyGetSetDef demand_properties[] = {
    {"id", getter<demand_id>, nullptr, "Get the demand ID", nullptr},
    {"sku", getter<demand_sku>, nullptr, "Get the demand SKU", nullptr},
    {"quantity", getter<demand_quantity>, nullptr, "Get the demand quantity", nullptr},
    {"request_date", getter<demand_request_date>, nullptr, "Get the request date", nullptr},
    {"max_lateness", getter<demand_max_lateness>, nullptr, "Get the max lateness", nullptr},
    {"priority", getter<demand_priority>, nullptr, "Get the priority of the demand", nullptr},
    {"planned_quantity", getter<demand_planned_quantity>, nullptr, nullptr, nullptr},
    {"has_stochastic_quantity", getter<demand_has_stochastic_quantity>, nullptr,
     "Check if the demand has stochastic quantity", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- PyDemandPlan ----

template <class Read>
auto read_plan(PyObject* self, Read read) {
  // Needs just the wrapper's borrow: the plan lives in the wrapper, so there is no network hold or
  // demand lock to take.
  auto& wrapper = self_as<PyDemandPlan>(self);
  SharedBorrow borrow(wrapper);
  return read(wrapper.plan);
}

PyObject* plan_quantity(PyObject* self) {
  return to_python::f64(read_plan(self, [](const DemandPlan& p) { return p.quantity; }));
}

PyObject* plan_date(PyObject* self) {
  return to_python::date(read_plan(self, [](const DemandPlan& p) { return p.date; }));
}

PyObject* plan_root_cause(PyObject* self) {
  return to_python::boolean(read_plan(self, [](const DemandPlan& p) { return p.root_cause; }));
}

// A plan is read-only from Python, since none of its attributes has a setter.
PyGetSetDef plan_properties[] = {
    {"quantity", getter<plan_quantity>, nullptr, "Get the quantity for this demand plan", nullptr},
    {"date", getter<plan_date>, nullptr, "Get the date for this demand plan", nullptr},
    {"root_cause", getter<plan_root_cause>, nullptr, "Get whether this is a root cause demand plan",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Defined outside the unnamed namespace so that other source files can wrap a demand they already
// hold. Each call makes a new wrapper, so several Python objects may stand for one Demand. A
// borrow covers one wrapper, which is why changes to the Demand also go through its own lock.
PyObject* new_demand_instance(Shared<Demand> handle) {
  return new_instance(PyDemand{.handle = std::move(handle)});
}

void define_demand_class(nb::handle type) {
  install_constructor<demand_new>(type);
  install_members(type, {.methods = demand_methods, .properties = demand_properties});
}

// Installs no constructor, unlike define_demand_class; create_demand_plan makes its instances
// directly through new_instance.
void define_demand_plan_class(nb::handle type) {
  install_members(type, {.properties = plan_properties});
}

}  // namespace supply::py
