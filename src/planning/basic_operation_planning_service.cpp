#include "planning/basic_operation_planning_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "core/constants.h"
#include "core/id_counters.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/effective_period.h"
#include "models/flow.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "planning/specification.h"
#include "planning/trace_text.h"
#include "planning/upstream_ask.h"

namespace supply {
namespace {

using trace_text::concat;

constexpr std::string_view kTarget = "supply::planners::basic_operation_planning_service";
// Retries of a material ask nest only while each finds less than the one before; past this
// depth a retry counts as failed, which is what any deeper retry ends in anyway.
constexpr int kMaxMaterialRetryDepth = 32;
// Consumed flows whose material sub-searches an ask lists on its own stack rather than in
// scratch: most operations consume one or a few SKUs.
constexpr size_t kMaterialRoomOnStack = 4;

void info(const std::string& message) {
  log::write(log::Level::Info, kTarget, message);
}

void error(const std::string& message) {
  log::write(log::Level::Error, kTarget, message);
}

// Inline: asked by every ask and every resource search.
inline bool traces(const Specification& spec) {
  return spec.trace_current_demand() && log::enabled(log::Level::Info);
}

// A quantity per that planning can divide by and book with.
bool usable_quantity_per(double quantity_per) {
  return std::isfinite(quantity_per) && quantity_per > 0.0;
}

// The lot rules of a locked operation.
class LotRules {
 public:
  explicit LotRules(const Operation& operation)
      : operation_(operation),
        min_lot_(static_cast<double>(operation.min_lot)),
        increment_(static_cast<double>(operation.increment)) {}

  bool active() const { return min_lot_ > 0.0 || increment_ > 0.0; }

  double round_up(double quantity, Date day) const {
    if (plan_starts_on(day)) {
      return increment_ > 0.0 ? std::ceil(quantity / increment_) * increment_ : quantity;
    }
    if (increment_ > 0.0 && min_lot_ <= quantity) {
      return min_lot_ + std::ceil((quantity - min_lot_) / increment_) * increment_;
    }
    return std::max(min_lot_, quantity);
  }

  // 0 for no quantity.
  double round_down(double available, Date day) const {
    if (available < kTolerance) return 0.0;
    if (plan_starts_on(day)) {
      return increment_ > 0.0 ? std::floor(available / increment_) * increment_ : available;
    }
    if (min_lot_ > available) return 0.0;
    if (increment_ > 0.0) {
      return min_lot_ + std::floor((available - min_lot_) / increment_) * increment_;
    }
    return available;
  }

  // The material ask's rounding of a feasible quantity, checked in its own order.
  double round_feasible(double feasible, Date day) const {
    if (min_lot_ <= 0.0 && increment_ <= 0.0) return feasible;
    if (feasible < kTolerance) return 0.0;
    if (plan_starts_on(day)) {
      return increment_ > 0.0 ? std::floor(feasible / increment_) * increment_ : feasible;
    }
    if (min_lot_ <= feasible && increment_ > 0.0) {
      return min_lot_ + std::floor((feasible - min_lot_) / increment_) * increment_;
    }
    return min_lot_ > feasible ? 0.0 : feasible;
  }

 private:
  // Whether one of the operation's plans starts on the day. Lot rounding then keeps to the
  // increment grid, as the run will be merged into that plan.
  bool plan_starts_on(Date day) const { return operation_.operation_plans.any_starting_on(day); }

  const Operation& operation_;
  double min_lot_;
  double increment_;
};

// The debug form of effectivity windows.
std::string windows_text(const std::vector<EffectivePeriod>& windows) {
  const auto optional_date = [](const std::optional<Date>& date) {
    return date ? "Some(" + date->to_string() + ")" : std::string("None");
  };
  std::string out = "[";
  for (size_t index = 0; index < windows.size(); ++index) {
    if (index > 0) out += ", ";
    out += "EffectivePeriod { from: " + optional_date(windows[index].from) +
           ", till: " + optional_date(windows[index].till) +
           ", priority: " + std::to_string(windows[index].priority) + " }";
  }
  out += "]";
  return out;
}

// The last day of the operation's own effectivity on or before the date, walking the periods
// from the last to the first as they stand; nothing when every period starts after it.
std::optional<Date> effective_day(const std::vector<EffectivePeriod>& periods, Date date) {
  if (periods.empty()) return date;
  for (auto period = periods.rbegin(); period != periods.rend(); ++period) {
    if (period->till && date >= *period->till) {
      // A period ending on the first representable day is never in force.
      if (const std::optional<Date> before = period->till->checked_add_days(-1)) return before;
      continue;
    }
    if (!period->from || date >= *period->from) return date;
  }
  return std::nullopt;
}

// One consumed SKU's sub-search of a material ask, made in the stack asked into: its proposals
// end before place `end` there, and start where the previous sub-search's end (or where the
// material ask started).
struct MaterialAsk {
  size_t end = 0;
};

// Asks every consumed flow's SKU for `quantity` runs at the date; answers the runs material
// allows, rounded down to a feasible lot and asked again when short (`depth` counts the
// retries). The sub-searches push their proposals onto `proposals` and are listed in `room`
// (a place per flow) up to `asked`; everything is given back (taken off `proposals`, `asked`
// 0 again) when the answer is 0.
double ask_material(const Shared<Operation>& operation, std::span<const Shared<Flow>> flows,
                    Date date, ProposalStack& proposals, std::span<MaterialAsk> room,
                    size_t& asked, Specification& spec, double quantity, int depth) {
  const size_t mark = proposals.size();
  double feasible = quantity;
  // Each consumed SKU is asked for the whole quantity, and the feasible quantity lowered to what
  // it gives; a flow that cannot be asked makes the ask infeasible and ends it.
  for (const Shared<Flow>& flow : flows) {
    Locked<SKU>* sku = nullptr;
    double quantity_per = 0.0;
    {
      auto locked_flow = flow->lock();
      // Planning holds the flow's network, which keeps the SKU while the flow links to it.
      sku = locked_flow->sku.peek();
      quantity_per = locked_flow->quantity_per;
    }
    if (sku == nullptr) {
      feasible = 0.0;
      break;
    }
    // A negative or non-finite quantity per would make stock out of a consumption.
    if (!std::isfinite(quantity_per) || quantity_per < 0.0) {
      if (log::enabled(log::Level::Error)) {
        const std::string name = operation->lock()->name;
        error(concat("Operation ", name, " cannot be planned with a consume quantity per of ",
                     quantity_per));
      }
      feasible = 0.0;
      break;
    }
    // A handle that owns nothing names the SKU for the length of its ask: a material ask's
    // proposals name the consume flow, not the SKU.
    const Shared<SKU> handle(Shared<SKU>(), sku);
    const double promise = planner::ask_consumed_sku(
        handle, date, proposals, spec, Motivator::flow(flow), quantity_per * quantity);
    room[asked++] = MaterialAsk{.end = proposals.size()};
    if (feasible * quantity_per - kTolerance > promise) feasible = promise / quantity_per;
  }
  // NaN counts as nothing.
  if (!(feasible >= 0.0)) feasible = 0.0;
  if (feasible > quantity - kTolerance) return feasible;
  const double lot = LotRules(*operation->lock()).round_feasible(feasible, date);

  PlanningJournal* const journal = spec.booking_journal();
  proposals.give_back_from(mark, journal);
  asked = 0;
  if (lot < kTolerance) return lot;

  const double retried = depth < kMaxMaterialRetryDepth
                             ? ask_material(operation, flows, date, proposals, room, asked, spec,
                                            lot, depth + 1)
                             : 0.0;
  if (retried > lot - kTolerance) return lot;
  if (log::enabled(log::Level::Error)) {
    error(concat("Error: The promised quantity ", retried, " is less than minAvailableQty: ", lot));
  }
  proposals.give_back_from(mark, journal);
  asked = 0;
  return 0.0;
}

}  // namespace

std::string BasicOperationPlanningService::fmt() const {
  std::string name = operation == nullptr ? std::string() : operation->lock()->name;
  return "BasicOperationPlanningService { operation: " + quote_debug(name) + " }";
}

std::string_view BasicOperationPlanningService::ask_internal() const {
  return "Operation Planning Service Response";
}

double BasicOperationPlanningService::ask(Date date, ProposalStack& proposals, Specification& spec,
                                          const Motivator& motivator, double quantity) {
  const bool traced = traces(spec);
  // An operation's name and flows do not change while the network is planned, and the handle
  // keeps them alive for the ask.
  const std::string* const name = &operation->lock()->name;
  // Entering finds the operation asked further up this path (a cyclic network), and then enters
  // nothing: the ask answers nothing rather than go round again.
  const PathGuard on_path(spec, operation.get(), name);
  if (!on_path.entered()) {
    spec.material_constrained = false;
    if (traced) {
      info(concat(spec.indent(), "❌ Circular dependency detected for Operation: ",
                  spec.name_on_path(operation.get()), " - Promised 0"));
      spec.outdent();
    }
    return 0.0;
  }
  if (!std::isfinite(quantity) || quantity < 0.0) quantity = 0.0;

  int32_t lead_time = 0;
  Date start;
  double produce_per = 1.0;
  double runs = 0.0;
  const Shared<Flow>* produce_flow = nullptr;
  Shared<MultiStepProcess> process;
  int32_t min_lot = 0;
  int32_t increment = 0;
  // The flows every pass asks for material: the single one, or the group's members. Planning
  // changes no operation's flows nor group's members, so they are read in place.
  std::span<const Shared<Flow>> consumed;
  {
    auto locked = operation->lock();
    spec.material_constrained = false;
    if (const Shared<Flow>& flow = locked->consume_flow.single()) {
      consumed = std::span<const Shared<Flow>>(&flow, 1);
    } else if (const Shared<SimultaneousFlow>& group = locked->consume_flow.simultaneous()) {
      consumed = group->lock()->flows;
    }
    lead_time = locked->lead_time;
    min_lot = locked->min_lot;
    increment = locked->increment;
    start = date.add_days(-static_cast<int64_t>(lead_time));
    switch (locked->produce_flow.kind()) {
      case MaterialFlowVariant::Kind::Single:
        produce_flow = &locked->produce_flow.single();
        produce_per = (*produce_flow)->lock()->quantity_per;
        break;
      case MaterialFlowVariant::Kind::Simultaneous:
        log::message(log::Level::Error, kTarget, "Co-product flows not yet supported");
        return 0.0;
      case MaterialFlowVariant::Kind::None:
        process = locked->parent_multi_step_process.lock();
        break;
    }
  }
  if (process != nullptr) {
    // A process whose last step is asked further up the path (a cyclic network) makes nothing
    // here.
    // Planning changes no process's steps, so the last one is named in place.
    const Locked<Operation>* last_step = nullptr;
    {
      auto steps = process->lock();
      if (!steps->steps.empty()) last_step = steps->steps.back().get();
    }
    if (last_step != nullptr && last_step != operation.get() && spec.is_on_path(last_step)) {
      produce_per = std::numeric_limits<double>::quiet_NaN();
    } else {
      produce_per = MultiStepProcess::get_process_produce_per(process, operation.get());
    }
  }
  if (!usable_quantity_per(produce_per)) {
    if (log::enabled(log::Level::Error)) {
      error(concat("Operation ", *name, " cannot be planned with a produce quantity per of ",
                   produce_per));
    }
    return 0.0;
  }
  runs = quantity / produce_per;
  if (traced) {
    info(concat(spec.indent(), "Need to ", "", " Op:", *name, " Quantity:", runs, " on ", start,
                " q_per:", produce_per, ",minlot:", min_lot, ",increment:", increment,
                ",lt:", lead_time));
  }

  PlanningJournal* const journal = spec.booking_journal();
  ProposalStack capacity(spec.proposal_spares());
  CapacityPromise found = ask_capacity(operation, start, capacity, spec, motivator.kind(), runs);
  double accumulated = 0.0;
  bool short_of_material = false;
  // Each pass lists its material sub-searches in the same room: on the stack for a few consumed
  // flows, otherwise in scratch until the ask ends.
  std::array<MaterialAsk, kMaterialRoomOnStack> room_on_stack;
  std::optional<ScratchArena::Scope> room_in_scratch;
  std::span<MaterialAsk> material = std::span(room_on_stack).first(
      std::min(consumed.size(), room_on_stack.size()));
  if (consumed.size() > room_on_stack.size()) {
    ScratchArena& scratch = spec.scratch();
    room_in_scratch.emplace(scratch);
    material = scratch.take<MaterialAsk>(consumed.size());
  }
  while (found.quantity > kTolerance) {
    size_t first = proposals.size();
    size_t asked = 0;
    const double made = ask_material(operation, consumed, found.date, proposals, material, asked,
                                     spec, found.quantity, 0);
    if (made < found.quantity - kTolerance) short_of_material = true;
    accumulated += made;
    const int64_t group = ids::next_proposal_group_id();
    // The last proposal of each sub-search joins the pass's group.
    for (const MaterialAsk& ask : material.first(asked)) {
      if (ask.end > first) proposals[ask.end - 1].group_id = group;
      first = ask.end;
    }
    // A pass whose loads are all too small to be booked leaves its buckets as they were, and
    // the next capacity ask would find the same capacity again, pass after pass.
    bool capacity_unchanged = false;
    if (!capacity.empty()) {
      Proposal::adjust_resource_proposals(capacity, group, made);
      capacity_unchanged = !capacity.empty();
      for (const Proposal& load : capacity) {
        load.play(journal);
        const double booked = std::get<Proposal::ResourceFlow>(load.value).quantity;
        if (!(std::abs(booked) <= kTolerance)) capacity_unchanged = false;
      }
      if (!capacity.empty()) capacity.back().group_id = group;
      proposals.append(capacity);
    }
    if (made > 0.0) {
      const Date end = found.date.add_days(lead_time);
      if (produce_flow != nullptr) {
        // produce_per is the produce flow's quantity per, read once above.
        const double produce_quantity = produce_per * made;
        Proposal output{
            .value =
                Proposal::Flow{
                    .flow = produce_flow, .quantity = produce_quantity, .op_plan = {}, .date = end},
            .group_id = group};
        proposals.play_and_push(output, journal);
      }
      proposals.push(Proposal{.value = Proposal::Operation{.start_date = found.date,
                                                           .end_date = end,
                                                           .quantity = made,
                                                           .op_plan = {},
                                                           .operation = &operation},
                              .group_id = group});
    }
    if (accumulated < runs - kTolerance && !short_of_material && !capacity_unchanged) {
      found =
          ask_capacity(operation, found.date, capacity, spec, motivator.kind(), runs - accumulated);
    } else {
      break;
    }
  }
  if (traced) {
    info(concat(spec.indent_prefix, "Promise from Operation: ", *name, " is ", accumulated));
    spec.outdent();
  }
  spec.material_constrained = short_of_material;
  return accumulated * produce_per;
}

namespace {

// The capacity ask of a group of resources used together: each member is searched for what
// the members before it promised, from the same date. Kept out of line, so that its stack
// does not weigh on every single resource's ask.
[[gnu::noinline]] CapacityPromise ask_group_capacity(const SimultaneousResourceFlow& members,
                                                     Date date,
                                                     const std::vector<EffectivePeriod>& windows,
                                                     Specification& spec, ProposalStack& stack,
                                                     const Operation& operation, double quantity) {
  double running = quantity;
  Date day = date;
  ProposalStack collected(spec.proposal_spares());
  bool first = true;
  for (const Shared<ResourceFlow>& member : members.flows) {
    const CapacityPromise promise = BasicOperationPlanningService::check_single_resource_capacity(
        member, date, windows, spec, collected, operation, running);
    if (!(promise.quantity >= kTolerance)) {
      // Nothing was played yet: the members' proposals are simply dropped.
      return CapacityPromise{.date = spec.earliest_date, .quantity = 0.0};
    }
    running = first ? promise.quantity : std::min(running, promise.quantity);
    day = std::min(day, promise.date);
    first = false;
  }
  stack.append(collected);
  if (traces(spec)) {
    info(concat(spec.indent_prefix, "Simultaneous Resources - Final promise: ", running, " on ",
                day));
  }
  return CapacityPromise{.date = day, .quantity = running};
}

}  // namespace

CapacityPromise BasicOperationPlanningService::ask_capacity(const Shared<Operation>& operation,
                                                            Date date, ProposalStack& stack,
                                                            Specification& spec,
                                                            Motivator::Kind motivator,
                                                            double quantity) {
  if (date < spec.earliest_date || date < spec.step_start_date) {
    return CapacityPromise{.date = spec.earliest_date, .quantity = 0.0};
  }
  auto locked = operation->lock();
  const std::vector<EffectivePeriod>& windows = motivator == Motivator::Kind::AlternateOperation
                                                    ? spec.alternate_periods
                                                    : locked->effective_periods;
  switch (locked->resource_flow.kind()) {
    case ResourceFlowVariant::Kind::SingleResource:
      return check_single_resource_capacity(locked->resource_flow.single(), date, windows, spec,
                                            stack, *locked, quantity);
    case ResourceFlowVariant::Kind::SimultaneousResource:
      return ask_group_capacity(*locked->resource_flow.simultaneous()->lock(), date, windows, spec,
                                stack, *locked, quantity);
    case ResourceFlowVariant::Kind::None:
      break;
  }
  const std::optional<Date> day = effective_day(locked->effective_periods, date);
  if (!day) return CapacityPromise{.date = date, .quantity = 0.0};
  const LotRules lots(*locked);
  double promised = quantity;
  if (lots.active()) promised = quantity < kTolerance ? 0.0 : lots.round_up(quantity, *day);
  return CapacityPromise{.date = *day, .quantity = promised};
}

CapacityPromise BasicOperationPlanningService::check_single_resource_capacity(
    const Shared<ResourceFlow>& resource_flow, Date date,
    const std::vector<EffectivePeriod>& windows, Specification& spec, ProposalStack& stack,
    const Operation& operation, double quantity) {
  auto flow = resource_flow->lock();
  const double quantity_per = flow->quantity_per;
  if (flow->resource == nullptr) return CapacityPromise{.date = date, .quantity = 0.0};
  auto resource = flow->resource->lock();
  const bool traced = traces(spec);
  if (traced) {
    info(concat(spec.indent(), "Capacity required from: ", resource->resource_name,
                " amount: ", quantity * quantity_per, " on: ", date));
    if (!windows.empty()) info(concat(spec.indent_prefix, "Effectivity: ", windows_text(windows)));
  }

  const LotRules lots(operation);
  Date day = date;
  double promised = 0.0;
  // A negative or non-finite quantity per would give capacity back; no quantity below the
  // tolerance can be promised on any day, so neither is searched for.
  const bool searchable = std::isfinite(quantity_per) && quantity_per >= 0.0 &&
                          quantity >= kTolerance && std::isfinite(quantity);
  if (!searchable && !(std::isfinite(quantity_per) && quantity_per >= 0.0) &&
      log::enabled(log::Level::Error)) {
    error(concat("Resource ", resource->resource_name, " cannot be loaded with a quantity per of ",
                 quantity_per));
  }
  for (Date search = date; searchable;) {
    const std::optional<DayAndBucket> found =
        resource->find_day_and_bucket_with_available_capacity(search, windows);
    if (!found || found->day < spec.earliest_date || found->day < spec.step_start_date) {
      day = search;
      break;
    }
    Date on = found->day;
    // A resource flow that uses no capacity per run is never the limit.
    double available = quantity_per > 0.0 ? found->available_capacity / quantity_per
                                          : std::numeric_limits<double>::infinity();
    if (spec.unconstrained) {
      on = date;
      available = quantity;
    }
    double promise = 0.0;
    if (quantity <= available) {
      if (!lots.active()) {
        promise = quantity;
      } else {
        const double up = lots.round_up(quantity, on);
        promise = up <= available ? up : lots.round_down(available, on);
      }
    } else {
      promise = lots.active() ? lots.round_down(available, on) : available;
    }
    if (promise >= kTolerance) {
      stack.push(Proposal{
          .value =
              Proposal::ResourceFlow{
                  .resource_flow = &resource_flow, .quantity = promise, .op_plan = {}, .date = on},
          .group_id = 0});
      day = on;
      promised = promise;
      break;
    }
    // A bucket starting on the first representable day has nothing before it.
    const std::optional<Date> before = found->start_date.checked_add_days(-1);
    if (!before) {
      day = search;
      break;
    }
    search = *before;
  }

  if (traced) {
    info(concat(spec.indent_prefix, "Capacity Promised by ", resource->resource_name, " on ", day,
                ", is ", quantity_per * promised));
    spec.outdent();
  }
  return CapacityPromise{.date = day, .quantity = promised};
}

}  // namespace supply
