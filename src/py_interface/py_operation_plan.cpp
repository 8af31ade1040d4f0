// PyOperationPlan: the read-only view of one planned run of an operation.

#include <string>

#include "models/operation.h"
#include "models/operation_plan.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "py_interface/held.h"

namespace supply::py {
namespace {

// Gives Python getters, a log print and neighbour links over an OperationPlan held by shared
// handle. The getters and the neighbour lookup go through this helper, which keeps a shared borrow
// of the wrapper while the value is copied out, so the Python object is made only after the read
// has ended. Printing takes its own hold and locks, since it also needs the operation's name. The
// class setup installs members but no constructor; instances are built from an existing handle.
template <class Read>
auto read_plan(PyObject* self, Read read) {
  auto& plan = self_as<PyOperationPlan>(self);
  SharedBorrow borrow(plan);
  return read_held(plan.handle, read);
}

PyObject* plan_start_date(PyObject* self) {
  return to_python::date(read_plan(self, [](const OperationPlan& p) { return p.start_date; }));
}

PyObject* plan_end_date(PyObject* self) {
  return to_python::date(read_plan(self, [](const OperationPlan& p) { return p.end_date; }));
}

PyObject* plan_quantity(PyObject* self) {
  return to_python::f64(read_plan(self, [](const OperationPlan& p) { return p.quantity; }));
}

PyObject* plan_print(PyObject* self, const CallArgs& call) {
  auto& plan = self_as<PyOperationPlan>(self);
  SharedBorrow borrow(plan);
  call.bind_none("print");
  const NetworkHold hold(HoldMode::Shared, plan.handle->home());
  // The link to the operation is weak, so the result can be null. The plan's guard is a temporary
  // that ends with this statement, before the operation is locked below.
  const Shared<Operation> operation = plan.handle->lock()->operation.lock();
  if (operation == nullptr) return to_python::none();
  const std::string name = operation->lock()->name;
  // The name is a copy, so the operation's guard is already gone when the plan is locked again.
  plan.handle->lock()->print_operation_plan(name);
  return to_python::none();
}

template <PlanLinks::Side Side>
PyObject* plan_neighbour(PyObject* self, const CallArgs& call) {
  call.bind_none(Side == PlanLinks::Prev ? "get_prev_op_plan" : "get_next_op_plan");
  // The neighbour's handle is copied out under the borrow and wrapped afterwards; an unset link
  // becomes None.
  Shared<OperationPlan> linked =
      read_plan(self, [](const OperationPlan& p) { return p.links.get(Side); });
  return linked ? new_operation_plan_instance(std::move(linked)) : to_python::none();
}

PyMethodDef plan_methods[] = {
    method<plan_print>("print",
                       "print($self)\n--\n\n"
                       "Print the operation plan details\n\n"
                       "The plan and its flows go to the log at info level."),
    method<plan_neighbour<PlanLinks::Prev>>("get_prev_op_plan",
                                                         "get_prev_op_plan($self)\n--\n\n"),
    method<plan_neighbour<PlanLinks::Next>>("get_next_op_plan",
                                                         "get_next_op_plan($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes assignment from Python raise AttributeError.
PyGetSetDef plan_properties[] = {
    {"start_date", getter<plan_start_date>, nullptr, nullptr, nullptr},
    {"end_date", getter<plan_end_date>, nullptr, nullptr, nullptr},
    {"quantity", getter<plan_quantity>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyObject* new_operation_plan_instance(Shared<OperationPlan> handle) {
  return new_instance(PyOperationPlan{.handle = std::move(handle)});
}

void define_operation_plan_class(nb::handle type) {
  install_members(type, {.methods = plan_methods, .properties = plan_properties});
}

}  // namespace supply::py
