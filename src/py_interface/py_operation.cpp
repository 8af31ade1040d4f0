// PyOperation: creation, material flows, resource loads, lead time and lot sizes, lead-time
// distribution, effectivity, parent process, category and operation plans of an operation.

#include <string>
#include <vector>

#include "core/console.h"
#include "models/distribution.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/cost_lists.h"
#include "py_interface/held.h"

namespace supply::py {
namespace {

// Wraps a handle that already exists. The name is copied out first because the handle is moved in
// the next statement, and reading through it after that would fail. The handle must not be null.
PyObject* make_operation(Shared<Operation> handle) {
  std::string name = read_held(handle, [](const Operation& o) { return o.name; });
  return new_instance(PyOperation{.name = std::move(name), .handle = std::move(handle)});
}

// ---- creation and lookup ----

PyObject* operation_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name", "lead_time", "min_lot", "increment", "scenario_id"};
  // Only the first four arguments are required, which leaves scenario_id optional.
  const auto args = call.bind("PyOperation", kNames, 4);
  std::string name = convert::text(args[0], "name");
  const int32_t lead_time = convert::i32(args[1], "lead_time");
  const int32_t min_lot = convert::i32(args[2], "min_lot");
  const int32_t increment = convert::i32(args[3], "increment");
  const std::string scenario_id = convert::scenario_id(args[4]);
  // The operation starts with default flow variants for input, output and resources; the add_
  // methods fill them later. All arguments have been converted by now, so a bad one fails before
  // an operation exists.
  auto handle =
      Operation::new_with_scenario(name, lead_time, min_lot, increment, MaterialFlowVariant(),
                                   MaterialFlowVariant(), ResourceFlowVariant(), scenario_id);
  return new_instance(PyOperation{.name = std::move(name), .handle = std::move(handle)});
}

// An unknown name is an ordinary result and gives None. The null test must come before
// make_operation, which reads the name through the handle.
PyObject* operation_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"name", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string name = convert::text(args[0], "name");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Operation::fetch_with_scenario(name, scenario_id);
  return handle ? make_operation(std::move(handle)) : to_python::none();
}

// Returns the name stored in the wrapper, so it needs the borrow but no access to the model.
PyObject* operation_name(PyObject* self) {
  auto& operation = self_as<PyOperation>(self);
  SharedBorrow borrow(operation);
  return to_python::str(operation.name);
}

// The shared path for reading a field: borrow the wrapper, then run read on the operation it
// holds. The result is returned by value, so nothing the caller keeps points into the operation
// after the borrow ends.
template <class Read>
auto read_operation(PyObject* self, Read read) {
  auto& operation = self_as<PyOperation>(self);
  SharedBorrow borrow(operation);
  return read_held(operation.handle, read);
}

PyObject* operation_scenario_id(PyObject* self) {
  return to_python::str(read_operation(self, [](const Operation& o) { return o.scenario_id; }));
}

// ---- material flows ----

struct FlowArguments {
  // Points into the Python argument and does not own it, so a FlowArguments must not be kept
  // beyond the call that made it.
  PySKU* sku;
  double quantity_per;
};

// Shared by all methods that add a material flow. The function name is a parameter because several
// Python names lead to the same code, and bind is given the one that was called.
FlowArguments flow_arguments(const CallArgs& call, const char* function) {
  static const char* const kNames[] = {"sku", "quantity_per"};
  const auto args = call.bind(function, kNames, 2);
  auto& sku = argument_as<PySKU>(args[0], "sku");
  const double quantity_per = convert::f64(args[1], "quantity_per");
  // Planning multiplies and divides by it: a non-finite one would poison every plan it meets.
  convert::require_finite(quantity_per, "quantity_per");
  return {&sku, quantity_per};
}

// The flow refers to its SKU without keeping it alive, which is why readers must lock the
// reference and be ready for null. The quantity must already have been checked by flow_arguments.
Shared<Flow> new_flow(bool is_consume_flow, const FlowArguments& arguments) {
  return make_shared_locked<Flow>(Flow{.is_consume_flow = is_consume_flow,
                                       .quantity_per = arguments.quantity_per,
                                       .sku = arguments.sku->handle.object()});
}

// A string literal cannot be a template argument, but a named array can. Each alias therefore has
// its own constant, and the templates below are instantiated once for each Python name.
constexpr char kAddProduceFlow[] = "add_produce_flow";
constexpr char kAddOutput[] = "add_output";
constexpr char kAddDestination[] = "add_destination";
constexpr char kAddConsumeFlow[] = "add_consume_flow";
constexpr char kAddComponent[] = "add_component";
constexpr char kAddSource[] = "add_source";
constexpr char kAddSimultaneousConsumeFlow[] = "add_simultaneous_consume_flow";
constexpr char kAddBomComponent[] = "add_bom_component";

// The operation and the SKU of a flow being added, held exclusively: an SKU of another
// scenario links the two networks.
NetworkHold hold_for_flow(const PyOperation& operation, const FlowArguments& arguments) {
  // The hold belongs to the caller, which must keep it in a variable until its last write to
  // either object. A discarded result would end the hold at once.
  return NetworkHold(HoldMode::Exclusive, {operation.handle->home(), arguments.sku->handle->home()},
                     Join::Yes);
}

// Sets the one output of the operation. A second call replaces the first flow instead of adding to
// it: after add_output(A, 1) and add_output(B, 2), the operation's produce flow is B with 2 per
// unit.
template <const char* Name>
PyObject* operation_add_produce_flow(PyObject* self, const CallArgs& call) {
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  // The arguments are converted before the hold is taken, so a bad one fails without the networks
  // being held or changed.
  const FlowArguments arguments = flow_arguments(call, Name);
  const NetworkHold hold = hold_for_flow(operation, arguments);
  auto flow = new_flow(false, arguments);
  // The lock lasts only for this statement. The next one hands the operation's handle to the SKU,
  // and should not find the operation still locked by this thread.
  operation.handle->lock()->produce_flow = MaterialFlowVariant::make_single(std::move(flow));
  // The link is recorded on both sides, so that the SKU also knows the operation that makes it.
  // Both writes happen under the same hold, and nobody else sees one without the other.
  SKU::add_producing_operation(arguments.sku->handle, operation.handle);
  return to_python::none();
}

// Makes the given flow the only input. The assignment drops whatever was there, be it a single
// flow or a whole simultaneous group. Unlike the output, an input is recorded on the operation
// alone.
template <const char* Name>
PyObject* operation_add_consume_flow(PyObject* self, const CallArgs& call) {
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const FlowArguments arguments = flow_arguments(call, Name);
  const NetworkHold hold = hold_for_flow(operation, arguments);
  auto flow = new_flow(true, arguments);
  operation.handle->lock()->consume_flow = MaterialFlowVariant::make_single(std::move(flow));
  return to_python::none();
}

// Collects inputs that are consumed together. add_bom_component(A, 2) turns an empty slot into a
// group of one, and add_bom_component(B, 1) then adds to that group. After add_component(A, 2) the
// slot holds a single flow, and the call is refused with a ValueError.
template <const char* Name>
PyObject* operation_add_simultaneous_consume_flow(PyObject* self, const CallArgs& call) {
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const FlowArguments arguments = flow_arguments(call, Name);
  // The refusal is only noted inside the block and raised after it, so the lock and the hold are
  // gone before a Python exception is created.
  bool added = true;
  {
    const NetworkHold hold = hold_for_flow(operation, arguments);
    auto flow = new_flow(true, arguments);
    // One lock covers both the look at the kind and the change that depends on it, so the kind
    // cannot change in between.
    auto guard = operation.handle->lock();
    switch (guard->consume_flow.kind()) {
      case MaterialFlowVariant::Kind::Single:
        // The existing single flow is left as it was; a refused call does not turn it into a
        // group.
        added = false;
        break;
      case MaterialFlowVariant::Kind::None:
        guard->consume_flow =
            MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create({std::move(flow)}));
        break;
      case MaterialFlowVariant::Kind::Simultaneous:
        // The group is an object of its own with its own lock, taken here while the operation is
        // still locked.
        guard->consume_flow.simultaneous()->lock()->add_flow(flow);
        break;
    }
  }
  if (!added) raise_value_error("Cannot add simultaneous flow to operation with single flow");
  return to_python::none();
}

// Works in two phases: names and handles are gathered under the hold, then the Python list is made
// from those copies. The list follows the order of the flows, is empty without inputs, and can be
// shorter than the number of flows.
PyObject* operation_upstream_skus(PyObject* self, const CallArgs& call) {
  call.bind_none("upstream_skus");
  auto& operation = self_as<PyOperation>(self);
  SharedBorrow borrow(operation);
  std::vector<PySKU> skus;
  {
    const NetworkHold hold(HoldMode::Shared, operation.handle->home());
    auto guard = operation.handle->lock();
    std::vector<Shared<Flow>> flows;
    // Each accessor gives null when the variant is of another kind, so at most one branch runs.
    // With no consume flow, neither does and flows stays empty.
    if (auto single = guard->consume_flow.single()) {
      flows.push_back(std::move(single));
    } else if (auto group = guard->consume_flow.simultaneous()) {
      // Copies the list of flow handles, so the group's lock can be dropped before the flows
      // themselves are locked.
      flows = group->lock()->flows;
    }
    skus.reserve(flows.size());
    for (const auto& flow : flows) {
      // Turns the flow's weak reference into an owning one. From here the SKU stays alive for as
      // long as the wrapper made from it.
      Shared<SKU> sku = flow->lock()->sku.lock();
      if (sku == nullptr) continue;  // its scenario was deleted
      std::string name = sku->lock()->name;
      skus.push_back(PySKU{.name = std::move(name), .handle = std::move(sku)});
    }
  }
  // Made after the operation is released: making Python objects can run Python code (a
  // garbage-collector callback) that uses the same operation.
  return new_list(std::move(skus));
}

// ---- resource loads ----

struct ResourceArguments {
  // Not owned, like the SKU pointer in FlowArguments: valid only during the call that supplied the
  // argument.
  PyResource* resource;
  double quantity_per;
};

// The counterpart of flow_arguments for resources, shared by the single and the simultaneous
// methods.
ResourceArguments resource_arguments(const CallArgs& call, const char* function) {
  static const char* const kNames[] = {"resource", "quantity_per"};
  const auto args = call.bind(function, kNames, 2);
  auto& resource = argument_as<PyResource>(args[0], "resource");
  const double quantity_per = convert::f64(args[1], "quantity_per");
  // A non-finite load per run would poison the buckets it is booked on.
  convert::require_finite(quantity_per, "quantity_per");
  return {&resource, quantity_per};
}

// Here the flow stores the handle itself and so shares ownership of the resource. That differs
// from a material flow, whose SKU can disappear.
Shared<ResourceFlow> new_resource_flow(const ResourceArguments& arguments) {
  return make_shared_locked<ResourceFlow>(
      ResourceFlow{.quantity_per = arguments.quantity_per, .resource = arguments.resource->handle});
}

constexpr char kAddResource[] = "add_resource";
constexpr char kAddLine[] = "add_line";
constexpr char kAddSimultaneousResource[] = "add_simultaneous_resource";
constexpr char kAddResourceRequirement[] = "add_resource_requirement";
constexpr char kAddLineRequirement[] = "add_line_requirement";

// The operation and the resource of a load being added, held exclusively: a resource of
// another scenario links the two networks.
NetworkHold hold_for_load(const PyOperation& operation, const ResourceArguments& arguments) {
  // As with hold_for_flow, the result must be kept until the load has been stored.
  return NetworkHold(HoldMode::Exclusive,
                     {operation.handle->home(), arguments.resource->handle->home()}, Join::Yes);
}

// Replaces all resource loads with this one. A call after several add_simultaneous_resource calls
// drops the whole group, and a second call drops the first resource.
template <const char* Name>
PyObject* operation_add_resource(PyObject* self, const CallArgs& call) {
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const ResourceArguments arguments = resource_arguments(call, Name);
  const NetworkHold hold = hold_for_load(operation, arguments);
  auto flow = new_resource_flow(arguments);
  operation.handle->lock()->resource_flow = ResourceFlowVariant::make_single(std::move(flow));
  return to_python::none();
}

// Follows the same three cases as the simultaneous material flows: an empty slot becomes a group
// of one, a group is extended, and a single load is refused. An operation therefore has to be
// built either with add_resource or with the simultaneous methods.
template <const char* Name>
PyObject* operation_add_simultaneous_resource(PyObject* self, const CallArgs& call) {
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const ResourceArguments arguments = resource_arguments(call, Name);
  // Carries the refusal out of the block, so that the exception is raised with nothing locked.
  bool added = true;
  {
    const NetworkHold hold = hold_for_load(operation, arguments);
    auto flow = new_resource_flow(arguments);
    auto guard = operation.handle->lock();
    // A new kind of resource flow needs a case here, or its operations would accept the call and
    // silently store nothing.
    switch (guard->resource_flow.kind()) {
      case ResourceFlowVariant::Kind::SingleResource:
        added = false;
        break;
      case ResourceFlowVariant::Kind::None:
        guard->resource_flow =
            ResourceFlowVariant::make_simultaneous(make_shared_locked<SimultaneousResourceFlow>(
                SimultaneousResourceFlow{.flows = {std::move(flow)}}));
        break;
      case ResourceFlowVariant::Kind::SimultaneousResource:
        guard->resource_flow.simultaneous()->lock()->add_flow(flow);
        break;
    }
  }
  if (!added) {
    raise_value_error("Cannot add simultaneous resource to operation with single resource flow");
  }
  return to_python::none();
}

// Reads the resources in the same two phases as operation_upstream_skus, so the hold is over
// before Python objects are made.
PyObject* operation_upstream_resources(PyObject* self, const CallArgs& call) {
  call.bind_none("upstream_resources");
  auto& operation = self_as<PyOperation>(self);
  SharedBorrow borrow(operation);
  std::vector<PyResource> resources;
  {
    const NetworkHold hold(HoldMode::Shared, operation.handle->home());
    auto guard = operation.handle->lock();
    // flows() gives one list for every kind of variant, so the single and the simultaneous case
    // need no branches here.
    const std::vector<Shared<ResourceFlow>> flows = guard->resource_flow.flows();
    resources.reserve(flows.size());
    for (const auto& flow : flows) {
      // No null test is needed as for SKUs, because the flow owns a share of its resource.
      Shared<Resource> resource = flow->lock()->resource;
      std::string name = resource->lock()->resource_name;
      resources.push_back(PyResource{.name = std::move(name), .handle = std::move(resource)});
    }
  }
  return new_list(std::move(resources));
}

// ---- lead time and lot sizes ----

template <int32_t Operation::*Field>
PyObject* operation_integer(PyObject* self) {
  // A C long has at least 32 bits on every platform, so an int32_t fits without loss.
  return PyLong_FromLong(read_operation(self, [](const Operation& o) { return o.*Field; }));
}

// Argument and function names for operation_set_integer, kept as named arrays because they are
// passed as template arguments.
constexpr char kLeadTime[] = "lead_time";
constexpr char kMinLot[] = "min_lot";
constexpr char kIncrement[] = "increment";
constexpr char kSetLeadTime[] = "set_lead_time";
constexpr char kSetMinLot[] = "set_min_lot";
constexpr char kSetIncrement[] = "set_increment";

// One body for the three integer setters, chosen by the field, the method name and the argument
// name. The field and the names must match in the method table; the compiler accepts a wrong
// pairing, since all fields have the same type.
template <int32_t Operation::*Field, const char* Function, const char* Argument>
PyObject* operation_set_integer(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {Argument};
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const auto args = call.bind(Function, kNames, 1);
  const int32_t value = convert::i32(args[0], Argument);
  // The write goes through change_held, the counterpart of read_held for changes. The value is
  // already converted, so a bad argument leaves the old one in place.
  change_held(operation.handle, [&](Operation& o) { o.*Field = value; });
  return to_python::none();
}

// ---- lead-time distribution ----

template <class Distribution>
PyObject* set_lead_time_distribution(PyObject* self, const CallArgs& call, const char* function,
                                     const char* first, const char* second) {
  // The names are ordinary parameters here, so the array is built on each call. A static one would
  // keep the pointers from the first call.
  const char* const names[] = {first, second};
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const auto args = call.bind(function, names, 2);
  const double a = convert::f64(args[0], first);
  const double b = convert::f64(args[1], second);
  convert::require_finite(a, first);
  convert::require_finite(b, second);
  // Replaces the whole distribution, whatever its type: after set_normal_lead_time(5, 1) and
  // set_uniform_lead_time(3, 7), only Uniform{3, 7} is left. The integer lead_time is a separate
  // field and keeps its value.
  change_held(operation.handle, [&](Operation& o) {
    o.distribution =
        OperationDistribution{.lead_time = StochasticProperty{.distribution = Distribution{a, b}}};
  });
  return to_python::none();
}

// The order of the names is the order in which the values fill the fields of Normal, so the two
// must be kept in step. The same holds for Uniform below.
PyObject* operation_set_normal_lead_time(PyObject* self, const CallArgs& call) {
  return set_lead_time_distribution<Normal>(self, call, "set_normal_lead_time", "mean", "std_dev");
}

PyObject* operation_set_uniform_lead_time(PyObject* self, const CallArgs& call) {
  return set_lead_time_distribution<Uniform>(self, call, "set_uniform_lead_time", "min", "max");
}

// Clearing an operation that has no distribution changes nothing and is no error. Afterwards
// has_stochastic_lead_time is false, while the integer lead_time is untouched.
PyObject* operation_clear_lead_time_distribution(PyObject* self, const CallArgs& call) {
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  call.bind_none("clear_lead_time_distribution");
  change_held(operation.handle, [](Operation& o) { o.distribution.reset(); });
  return to_python::none();
}

PyObject* operation_has_stochastic_lead_time(PyObject* self) {
  return to_python::boolean(read_operation(self, [](const Operation& o) {
    // There are two optional layers: the operation may have no distribution, or one that leaves
    // the lead time unset. The outer one is tested first because the inner one may only be read
    // when it exists.
    return o.distribution.has_value() && o.distribution->lead_time.has_value();
  }));
}

// ---- effectivity ----

std::optional<Date> optional_period_date(const std::optional<std::string>& text,
                                         const char* message_prefix) {
  // A missing date stays empty and means an open end. Text that is present must parse; for "abc"
  // the message reads "Invalid from_date format. Expected YYYY-MM-DD, got: abc. Error: " followed
  // by the reason.
  if (!text) return std::nullopt;
  return convert::date(*text, [&](const std::string& why) {
    return std::string(message_prefix) + "Expected YYYY-MM-DD, got: " + *text + ". Error: " + why;
  });
}

// Only priority is required. With neither date given, the period is open at both ends.
PyObject* operation_add_period(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"priority", "from_date", "till_date"};
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const auto args = call.bind("add_period", kNames, 1);
  const int32_t priority = convert::i32(args[0], "priority");
  // Both texts are converted before either is parsed.
  const auto from_text = convert::optional_text(args[1], "from_date");
  const auto till_text = convert::optional_text(args[2], "till_date");
  const auto from = optional_period_date(from_text, "Invalid from_date format. ");
  const auto till = optional_period_date(till_text, "Invalid till_date format. ");
  // The test applies only when both ends are given, as an open end cannot be out of order. Equal
  // dates are refused too: from day 5 till day 5 raises, from day 5 till day 6 passes.
  if (from && till && !(*from < *till)) {
    raise_value_error("till_date (" + till->to_string() + ") must be after from_date (" +
                      from->to_string() + ")");
  }
  // The model takes the dates first and the priority last, the reverse of the Python signature.
  change_held(operation.handle, [&](Operation& o) { o.add_period(from, till, priority); });
  return to_python::none();
}

PyObject* operation_get_effective_periods(PyObject* self, const CallArgs& call) {
  call.bind_none("get_effective_periods");
  // Copies the periods, so the loop below works without a borrow or a lock and later changes to
  // the operation do not affect it.
  const auto periods = read_operation(self, [](const Operation& o) { return o.effective_periods; });
  // The new list has the right length but empty slots. It must not reach Python code until the
  // loop has filled them.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(periods.size()));
  if (list == nullptr) throw PythonErrorAlreadySet{};
  try {
    for (size_t i = 0; i < periods.size(); ++i) {
      PyObject* record = to_python::dict({{"from", to_python::optional_date(periods[i].from)},
                                          {"till", to_python::optional_date(periods[i].till)},
                                          {"priority", to_python::i64(periods[i].priority)}});
      // PyList_SET_ITEM takes over the reference to record, so it must not be released here as
      // well.
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), record);
    }
  } catch (...) {
    // Releasing the list also releases the records already stored in it, and slots not yet filled
    // are skipped. Without this, a failed conversion would leak them all.
    Py_DECREF(list);
    throw;
  }
  return list;
}

PyObject* operation_get_latest_effective_date(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"ask_date"};
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const auto args = call.bind("get_latest_effective_date", kNames, 1);
  // Kept in a variable because the error message built by the lambda below quotes it.
  const std::string text = convert::text(args[0], "ask_date");
  const Date ask_date = convert::date(text, [&](const std::string& why) {
    return "Invalid date format. Expected YYYY-MM-DD, got: " + text + ". Error: " + why;
  });
  // Asking may normalise the operation's periods.
  const auto latest = change_held(operation.handle,
                                  [&](Operation& o) { return o.latest_effective_date(ask_date); });
  // An empty result becomes None, which tells the caller that no effective date was found.
  return to_python::optional_date(latest);
}

// ---- parent process ----

PyObject* operation_get_parent_multi_step_process(PyObject* self, const CallArgs& call) {
  call.bind_none("get_parent_multi_step_process");
  // The operation refers to its process weakly. Locking it inside the read gives an owning handle,
  // so the process cannot vanish between this read and the making of its wrapper.
  Shared<MultiStepProcess> parent =
      read_operation(self, [](const Operation& o) { return o.parent_multi_step_process.lock(); });
  // The handle is null when the operation belongs to no process or the process is gone. It must be
  // tested here, because new_multi_step_process_instance reads the name through it.
  return parent ? new_multi_step_process_instance(std::move(parent)) : to_python::none();
}

// ---- operation plans ----

PyObject* operation_create_operation_plan(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"start_date", "end_date", "quantity"};
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  // All three arguments are required. They are converted, parsed and checked before change_held,
  // so a bad one leaves the operation without a new plan.
  const auto args = call.bind("create_operation_plan", kNames, 3);
  const std::string start_text = convert::text(args[0], "start_date");
  const std::string end_text = convert::text(args[1], "end_date");
  const double quantity = convert::f64(args[2], "quantity");
  const Date start = convert::date(
      start_text, [](const std::string& why) { return "Invalid start_date format: " + why; });
  const Date end = convert::date(
      end_text, [](const std::string& why) { return "Invalid end_date format: " + why; });
  // A non-finite quantity would be booked into inventory and capacity for good.
  convert::require_finite(quantity, "quantity");
  // The handle of the new plan is carried out of the change, and the Python wrapper is made only
  // after change_held has returned.
  auto plan = change_held(operation.handle, [&](Operation& o) {
    return o.create_operation_plan_and_play(start, end, quantity, true);
  });
  return new_operation_plan_instance(std::move(plan));
}

// A plain copy of one flow plan, with no handles into the model. It can be turned into Python
// objects after the hold has ended. An empty sku means that no SKU could be found for the flow.
struct FlowRecord {
  Date date;
  double quantity = 0.0;
  std::string sku;
};

// One operation plan copied in the same way, with its flows in the order in which the plan lists
// them.
struct PlanRecord {
  Date start_date;
  Date end_date;
  double quantity = 0.0;
  std::vector<FlowRecord> in_flows;
  std::vector<FlowRecord> out_flows;
};

// Must be called under a network hold, since it reads the flow and its SKU.
FlowRecord flow_record(const FlowPlan& flow_plan) {
  FlowRecord record{.date = flow_plan.date, .quantity = flow_plan.quantity};
  const Shared<Flow>& flow = flow_plan.flow;
  // Two links can be missing: the plan may have no flow, and the SKU of the flow may be gone.
  // Either way the date and quantity are still reported, with an empty sku, whereas
  // operation_upstream_skus leaves such an SKU out.
  const Shared<SKU> sku = flow == nullptr ? nullptr : flow->lock()->sku.lock();
  if (sku != nullptr) record.sku = sku->lock()->name;
  return record;
}

// Returns a new list that the caller owns. It needs no hold, because the records are copies.
PyObject* flow_list(const std::vector<FlowRecord>& records) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(records.size()));
  if (list == nullptr) throw PythonErrorAlreadySet{};
  try {
    for (size_t i = 0; i < records.size(); ++i) {
      PyObject* record = to_python::dict({{"date", to_python::date(records[i].date)},
                                          {"quantity", to_python::f64(records[i].quantity)},
                                          {"sku", to_python::str(records[i].sku)}});
      // The list takes over the record's reference, so only the list has to be released if a later
      // record fails.
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), record);
    }
  } catch (...) {
    Py_DECREF(list);
    throw;
  }
  return list;
}

// First copies every plan into records under the hold, then builds the Python objects from them
// with the hold released. An operation without plans gives an empty list.
PyObject* operation_get_operation_plans(PyObject* self, const CallArgs& call) {
  call.bind_none("get_operation_plans");
  auto& operation = self_as<PyOperation>(self);
  SharedBorrow borrow(operation);
  std::vector<PlanRecord> records;
  {
    const NetworkHold hold(HoldMode::Shared, operation.handle->home());
    const auto& plans = operation.handle->lock()->operation_plans.all();
    records.reserve(plans.size());
    for (const auto& plan : plans) {
      PlanRecord record;
      // The plan stays locked for the whole pass, so its dates, quantity and flows all come from
      // the same state.
      const auto guard = plan->lock();
      record.start_date = guard->start_date;
      record.end_date = guard->end_date;
      record.quantity = guard->quantity;
      for (const auto& flow_plan : guard->in_flows())
        record.in_flows.push_back(flow_record(flow_plan));
      for (const auto& flow_plan : guard->out_flows())
        record.out_flows.push_back(flow_record(flow_plan));
      records.push_back(std::move(record));
    }
  }
  // From here only the copied records are used, so Python code that runs while objects are made
  // cannot meet the network hold.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(records.size()));
  if (list == nullptr) throw PythonErrorAlreadySet{};
  try {
    for (size_t i = 0; i < records.size(); ++i) {
      const PlanRecord& record = records[i];
      PyObject* plan = to_python::dict({{"start_date", to_python::date(record.start_date)},
                                        {"end_date", to_python::date(record.end_date)},
                                        {"quantity", to_python::f64(record.quantity)},
                                        {"in_flows", flow_list(record.in_flows)},
                                        {"out_flows", flow_list(record.out_flows)}});
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), plan);
    }
  } catch (...) {
    // Drops the half-filled list together with the plan dicts already placed in it.
    Py_DECREF(list);
    throw;
  }
  return list;
}

PyObject* operation_print_operation_plans(PyObject* self, const CallArgs& call) {
  auto& operation = self_as<PyOperation>(self);
  SharedBorrow borrow(operation);
  call.bind_none("print_operation_plans");
  // Unlike the methods that return data, this one keeps the hold while it prints, because the
  // output is made directly from the model.
  const NetworkHold hold(HoldMode::Shared, operation.handle->home());
  // The name is copied and the lock dropped at the end of the statement, so the heading is written
  // with the operation unlocked and the operation can be locked again for the plans.
  const std::string name = operation.handle->lock()->name;
  console::write_stdout("Printing operation plans for " + name + "\n");
  operation.handle->lock()->print_operation_plans();
  return to_python::none();
}

// ---- category ----

std::optional<OperationCategory> parse_category(std::string_view text) {
  // Compares with the texts that to_string gives, so what the getter returns is what the setter
  // accepts. The match is exact: "Manufacturing" is found, "manufacturing" is not. A new category
  // must be added to this list, and to the message in operation_category_set.
  for (auto category : {OperationCategory::Manufacturing, OperationCategory::Distribution,
                        OperationCategory::Procurement, OperationCategory::Unspecified}) {
    if (text == to_string(category)) return category;
  }
  return std::nullopt;
}

PyObject* operation_category_get(PyObject* self) {
  return to_python::str(
      to_string(read_operation(self, [](const Operation& o) { return o.category; })));
}

void operation_category_set(PyObject* self, PyObject* value) {
  // Python calls a setter with a null value for "del operation.category". This must be caught
  // before the value is converted.
  if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const std::string text = convert::text(value, "category");
  const auto category = parse_category(text);
  // An unknown text is refused before the operation is changed, so it keeps its earlier category.
  if (!category) {
    raise_value_error("Invalid category: " + text +
                      ". Expected one of: 'Manufacturing', 'Distribution', 'Procurement', "
                      "'Unspecified'");
  }
  change_held(operation.handle, [&](Operation& o) { o.category = *category; });
}

// ---- cost ----

PyObject* operation_set_cost_structure(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"unit_setup_cost", "unit_cost", "start_date"};
  auto& operation = self_as<PyOperation>(self);
  ExclusiveBorrow borrow(operation);
  const auto args = call.bind("set_cost_structure", kNames, 3);
  const double unit_setup_cost = convert::f64(args[0], "unit_setup_cost");
  const double unit_cost = convert::f64(args[1], "unit_cost");
  const std::string text = convert::text(args[2], "start_date");
  // Checked before the operation is touched, so a bad date or cost leaves it without a table as
  // before.
  const Date start_date =
      convert::date(text, [](const std::string& why) { return "Invalid date format: " + why; });
  // Costs are stored as float, so they are narrowed here: 0.1 becomes about 0.10000000149, and a
  // value such as 1e39, finite as a double, is beyond the float range of about 3.4e38.
  const float setup = convert::finite_f32(unit_setup_cost, "unit_setup_cost");
  const float per_unit = convert::finite_f32(unit_cost, "unit_cost");
  change_held(operation.handle, [&](Operation& o) {
    // The table is created by the first call only; later calls find it and add to it. Creating it
    // and adding the period are one change, so no reader meets a table without its first period.
    if (!o.cost) o.set_cost_structure(OperationCostStructure{});
    o.cost->add_period(start_date, setup, per_unit);
  });
  return to_python::none();
}

// Returns the table as columns instead of rows. It works on a copy, so nothing is borrowed or
// locked while the lists are made.
PyObject* operation_get_cost_structure(PyObject* self, const CallArgs& call) {
  call.bind_none("get_cost_structure");
  const auto table = read_operation(self, [](const Operation& o) { return o.cost; });
  if (!table) return to_python::none();
  // The three lists belong together by index: element 0 of each describes the first period. Each
  // pass of the loop must therefore append to all of them.
  std::vector<float> setup_costs, unit_costs;
  std::vector<Date> dates;
  for (const CostPeriod& period : table->periods) {
    setup_costs.push_back(period.unit_setup_cost);
    unit_costs.push_back(period.unit_cost);
    dates.push_back(period.start_date);
  }
  // Each list is passed as a function that makes it, so cost_lists::tuple decides when each Python
  // list comes into being.
  return cost_lists::tuple([&] { return cost_lists::floats(setup_costs); },
                           [&] { return cost_lists::floats(unit_costs); },
                           [&] { return cost_lists::dates(dates); });
}

constexpr const char* kFetchDoc =
    "fetch(name, scenario_id=None)\n--\n\n"
    "Find an Operation by name\n\n"
    "Args:\n    name (str): The name of the Operation to find\n\n"
    "Returns:\n    PyOperation: The found Operation, or None if not found";

// Several names share one body: add_output and add_destination act as add_produce_flow,
// add_component and add_source as add_consume_flow, and add_line as add_resource. The name in the
// template argument must match the Python name beside it, since bind receives the former. The
// entry of nulls ends the table and must stay last.
PyMethodDef operation_methods[] = {
    method<operation_fetch>("fetch", kFetchDoc, METH_STATIC),
    method<operation_add_produce_flow<kAddProduceFlow>>(
        "add_produce_flow", "add_produce_flow($self, sku, quantity_per)\n--\n\n"),
    method<operation_add_produce_flow<kAddOutput>>("add_output",
                                                   "add_output($self, sku, quantity_per)\n--\n\n"),
    method<operation_add_produce_flow<kAddDestination>>(
        "add_destination", "add_destination($self, sku, quantity_per)\n--\n\n"),
    method<operation_add_consume_flow<kAddConsumeFlow>>(
        "add_consume_flow",
        "add_consume_flow($self, sku, quantity_per)\n--\n\nAdd a consume flow for this operation"),
    method<operation_add_consume_flow<kAddComponent>>(
        "add_component", "add_component($self, sku, quantity_per)\n--\n\n"),
    method<operation_add_consume_flow<kAddSource>>("add_source",
                                                   "add_source($self, sku, quantity_per)\n--\n\n"),
    method<operation_add_simultaneous_consume_flow<kAddSimultaneousConsumeFlow>>(
        "add_simultaneous_consume_flow",
        "add_simultaneous_consume_flow($self, sku, quantity_per)\n--\n\n"),
    method<operation_add_simultaneous_consume_flow<kAddBomComponent>>(
        "add_bom_component", "add_bom_component($self, sku, quantity_per)\n--\n\n"),
    method<operation_add_resource<kAddResource>>(
        "add_resource",
        "add_resource($self, resource, quantity_per)\n--\n\n"
        "Add a resource requirement to this operation\n\n"
        "Args:\n    resource (PyResource): The resource required by this operation\n"
        "    quantity_per (float): The amount of resource required per unit of operation"),
    method<operation_add_resource<kAddLine>>("add_line",
                                             "add_line($self, resource, quantity_per)\n--\n\n"),
    method<operation_add_simultaneous_resource<kAddSimultaneousResource>>(
        "add_simultaneous_resource",
        "add_simultaneous_resource($self, resource, quantity_per)\n--\n\n"
        "Add a resource requirement to this operation using simultaneous resource flows\n\n"
        "This allows several resources on the same operation, as add_bom_component does for\n"
        "materials. Each call adds a new resource requirement, or updates the existing one when\n"
        "the same resource is given again.\n\n"
        "Args:\n    resource (PyResource): The resource required by this operation\n"
        "    quantity_per (float): The amount of resource required per unit of operation"),
    method<operation_add_simultaneous_resource<kAddResourceRequirement>>(
        "add_resource_requirement",
        "add_resource_requirement($self, resource, quantity_per)\n--\n\n"),
    method<operation_add_simultaneous_resource<kAddLineRequirement>>(
        "add_line_requirement", "add_line_requirement($self, resource, quantity_per)\n--\n\n"),
    method<operation_upstream_skus>(
        "upstream_skus",
        "upstream_skus($self)\n--\n\n"
        "Get all upstream (input) SKUs for this operation\n\n"
        "Returns:\n    list[PySKU]: List of input SKUs for this operation"),
    method<operation_upstream_resources>(
        "upstream_resources",
        "upstream_resources($self)\n--\n\n"
        "Get all upstream (output) Resources for this operation\n\n"
        "Returns:\n    list[PyResource]: List of output Resources for this operation"),
    method<operation_set_integer<&Operation::lead_time, kSetLeadTime, kLeadTime>>(
        "set_lead_time",
        "set_lead_time($self, lead_time)\n--\n\nSet the lead time for this operation"),
    method<operation_set_integer<&Operation::min_lot, kSetMinLot, kMinLot>>(
        "set_min_lot",
        "set_min_lot($self, min_lot)\n--\n\nSet the minimum lot size for this operation"),
    method<operation_set_integer<&Operation::increment, kSetIncrement, kIncrement>>(
        "set_increment",
        "set_increment($self, increment)\n--\n\nSet the increment for this operation"),
    method<operation_set_normal_lead_time>(
        "set_normal_lead_time",
        "set_normal_lead_time($self, mean, std_dev)\n--\n\n"
        "Set a normal distribution for the operation's lead time\n\n"
        "Args:\n    mean (float): Mean lead time\n"
        "    std_dev (float): Standard deviation of lead time"),
    method<operation_set_uniform_lead_time>(
        "set_uniform_lead_time",
        "set_uniform_lead_time($self, min, max)\n--\n\n"
        "Set a uniform distribution for the operation's lead time\n\n"
        "Args:\n    min (float): Minimum lead time\n"
        "    max (float): Maximum lead time"),
    method<operation_clear_lead_time_distribution>(
        "clear_lead_time_distribution",
        "clear_lead_time_distribution($self)\n--\n\n"
        "Clear any stochastic distribution for lead time"),
    method<operation_add_period>(
        "add_period",
        "add_period($self, priority, from_date=None, till_date=None)\n--\n\n"
        "Add an effective period for this operation\n\n"
        "Args:\n"
        "    priority (int): Priority level for this period (lower number means higher "
        "priority)\n"
        "    from_date (str, optional): Start date in 'YYYY-MM-DD' format. None means unbounded "
        "start.\n"
        "    till_date (str, optional): End date in 'YYYY-MM-DD' format. None means unbounded "
        "end."),
    method<operation_get_effective_periods>(
        "get_effective_periods",
        "get_effective_periods($self)\n--\n\nGet all effective periods for this operation"),
    method<operation_get_latest_effective_date>(
        "get_latest_effective_date",
        "get_latest_effective_date($self, ask_date)\n--\n\n"
        "Get the latest effective date for this operation\n\n"
        "Args:\n    ask_date (str): The date in 'YYYY-MM-DD' format to check effectivity\n\n"
        "Returns:\n    str: The latest effective date in 'YYYY-MM-DD' format, or None if not "
        "effective"),
    method<operation_get_parent_multi_step_process>(
        "get_parent_multi_step_process",
        "get_parent_multi_step_process($self)\n--\n\n"
        "Get the parent multi-step process if this operation is part of one\n\n"
        "Returns:\n    PyMultiStepProcess: The process, or None"),
    method<operation_create_operation_plan>(
        "create_operation_plan",
        "create_operation_plan($self, start_date, end_date, quantity)\n--\n\n"
        "Create an operation plan for this operation\n\n"
        "Args:\n    start_date (str): Start date in 'YYYY-MM-DD' format\n"
        "    end_date (str): End date in 'YYYY-MM-DD' format\n"
        "    quantity (float): Quantity for the operation plan\n\n"
        "Returns:\n    PyOperationPlan: The created operation plan"),
    method<operation_get_operation_plans>(
        "get_operation_plans",
        "get_operation_plans($self)\n--\n\n"
        "Get all operation plans for this operation\n\n"
        "Returns:\n    list[dict]: List of operation plans with their details"),
    method<operation_print_operation_plans>("print_operation_plans",
                                            "print_operation_plans($self)\n--\n\n"
                                            "Print all operation plans for this operation"),
    method<operation_set_cost_structure>(
        "set_cost_structure",
        "set_cost_structure($self, unit_setup_cost, unit_cost, start_date)\n--\n\n"
        "Set up a cost structure for this operation with a single period\n\n"
        "Each call adds one period; earlier periods stay.\n\n"
        "Args:\n    unit_setup_cost (f32): Setup cost, once per costed quantity\n"
        "    unit_cost (f32): Cost per unit of operation quantity\n"
        "    start_date (str): First day of the period in 'YYYY-MM-DD' format"),
    method<operation_get_cost_structure>(
        "get_cost_structure",
        "get_cost_structure($self)\n--\n\n"
        "Get the current cost structure of the operation\n\n"
        "Returns:\n    None without cost periods, else a tuple of three lists, one element per\n"
        "    period: setup costs, unit costs and start dates"),
    {nullptr, nullptr, 0, nullptr},
};

// Only category has a setter. Assigning to another attribute raises AttributeError; lead_time,
// min_lot and increment are changed through their set_ methods, which check the argument under its
// own name.
PyGetSetDef operation_properties[] = {
    {"name", getter<operation_name>, nullptr, nullptr, nullptr},
    {"scenario_id", getter<operation_scenario_id>, nullptr, nullptr, nullptr},
    {"lead_time", getter<operation_integer<&Operation::lead_time>>, nullptr, nullptr, nullptr},
    {"min_lot", getter<operation_integer<&Operation::min_lot>>, nullptr, nullptr, nullptr},
    {"increment", getter<operation_integer<&Operation::increment>>, nullptr, nullptr, nullptr},
    {"has_stochastic_lead_time", getter<operation_has_stochastic_lead_time>, nullptr,
     "Check if the operation has stochastic lead time", nullptr},
    {"category", getter<operation_category_get>, setter<operation_category_set>,
     "Get the category of this operation\n\n"
     "Returns:\n    str: The category of the operation ('Manufacturing', 'Distribution', "
     "'Procurement', 'Unspecified')",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The way for other classes to return an operation, since make_operation is private to this file.
// The handle must not be null.
PyObject* new_operation_instance(Shared<Operation> handle) {
  return make_operation(std::move(handle));
}

// Completes a type that already exists: first its constructor, then the two tables above. A method
// or property that is missing from the tables cannot be reached from Python.
void define_operation_class(nb::handle type) {
  install_constructor<operation_new>(type);
  install_members(type, {.methods = operation_methods, .properties = operation_properties});
}

}  // namespace supply::py
