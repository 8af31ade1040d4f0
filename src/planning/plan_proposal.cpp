#include "planning/plan_proposal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

#include "core/constants.h"
#include "core/network_hold.h"
#include "core/scratch_arena.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/resource_flow_plan.h"
#include "models/sku.h"
#include "planning/planning_journal.h"

namespace supply {
namespace {

// A non-finite change would poison a profile or bucket for good, so none is ever booked.
void change_stock(PlanningJournal* journal, Locked<supply::SKU>* sku, Date date, double quantity) {
  if (sku == nullptr || !std::isfinite(quantity)) return;
  PlanningJournal::add_inventory(journal, *sku, date, quantity);
}

// The object behind a proposal's handle address; null for no handle or a null one.
template <class T>
Locked<T>* named(const Shared<T>* handle) {
  return handle == nullptr ? nullptr : handle->get();
}

// Material moved by a flow: taken by a consume flow, delivered by any other. `sign` is +1 to
// play and -1 to give back.
void move_on_flow(PlanningJournal* journal, const Proposal::Flow& proposal, double sign) {
  Locked<supply::Flow>* const named_flow = named(proposal.flow);
  if (named_flow == nullptr) return;
  bool consume = false;
  Locked<supply::SKU>* sku = nullptr;
  {
    auto flow = named_flow->lock();
    consume = flow->is_consume_flow;
    // Planning holds the flow's network, which keeps the SKU while the flow links to it.
    sku = flow->sku.peek();
  }
  change_stock(journal, sku, proposal.date,
               sign * (consume ? -proposal.quantity : proposal.quantity));
}

// A date without a bucket in force has no capacity to change: that failure is dropped.
void change_capacity(PlanningJournal* journal, const Proposal::ResourceFlow& proposal,
                     double quantity) {
  Locked<supply::ResourceFlow>* const load = named(proposal.resource_flow);
  if (load == nullptr || !std::isfinite(quantity)) return;
  Locked<Resource>* const resource = load->lock()->resource.get();
  if (resource == nullptr) return;
  PlanningJournal::book_capacity(journal, *resource, proposal.date, quantity);
}

// What a flow or load proposal becomes in its group's plan: an index into the lists of a
// GroupRun.
enum Role : uint8_t { Taken = 0, Delivered = 1, Load = 2, kRoles = 3 };

// A flow proposal takes material when its flow consumes; one without a flow delivers.
Role role_of(const Proposal::Flow& proposal) {
  Locked<supply::Flow>* const flow = named(proposal.flow);
  return flow != nullptr && flow->lock()->is_consume_flow ? Role::Taken : Role::Delivered;
}

// A flow or load proposal of the stack: its group, its place in the stack and its role, and
// the next record of the same group and role in stack order once the records are chained by
// group. Plain, so that the scratch arena hands it out without writing it first.
struct GroupRecord {
  int64_t group_id;
  uint32_t position;
  uint32_t next;
  Role role;
};

// A group of the stack that holds a run, with what its plan is made of: the run (its first
// operation proposal in stack order) and, for each role, how many records the plan carries and
// the first of them among the stack's records.
struct GroupRun {
  int64_t group_id;
  uint32_t run;
  uint32_t count[kRoles];
  uint32_t first[kRoles];
};

// Orders runs by group id, keeping the stack order within a group, and keeps the first run of
// each group. Runs are pushed in ascending group id as a rule; this is for stacks put together
// otherwise, which hold a few runs: an insertion sort, which takes no memory. Returns how many
// runs are left.
size_t order_runs(std::span<GroupRun> runs) {
  for (size_t next = 1; next < runs.size(); ++next) {
    const GroupRun run = runs[next];
    size_t place = next;
    for (; place > 0 && runs[place - 1].group_id > run.group_id; --place) {
      runs[place] = runs[place - 1];
    }
    runs[place] = run;
  }
  const auto last = std::unique(runs.begin(), runs.end(), [](const GroupRun& a, const GroupRun& b) {
    return a.group_id == b.group_id;
  });
  return static_cast<size_t>(last - runs.begin());
}

// The run among `runs` (ascending ids, one per group) of the group with the id; null for a group
// without a run. `hint` is tried first: a group's records mostly follow each other.
GroupRun* run_of(std::span<GroupRun> runs, int64_t group_id, GroupRun* hint) {
  if (hint != nullptr && hint->group_id == group_id) return hint;
  const auto found =
      std::lower_bound(runs.begin(), runs.end(), group_id,
                       [](const GroupRun& run, int64_t id) { return run.group_id < id; });
  return found != runs.end() && found->group_id == group_id ? &*found : nullptr;
}

// Builds the plan of one group, or enlarges the plan of its operation starting on the run's day.
// `records` are the stack's records, chained by group and role. `plans`, when given, takes the
// handle of the plan.
void make_group_plan(std::vector<Proposal>& proposals, const GroupRun& group,
                     std::span<const GroupRecord> records, const PlanMaking& making,
                     std::vector<Shared<OperationPlan>>* plans) {
  auto& run = std::get<Proposal::Operation>(proposals[group.run].value);
  PlanningJournal* const journal = making.journal;
  if (named(run.operation) == nullptr) return;
  const Shared<supply::Operation>& operation = *run.operation;
  auto locked = operation->lock();
  if (!locked->distribution.has_value()) {
    // Merged into the day's plan; the journal notes it before it changes.
    if (const Shared<OperationPlan>* existing =
            locked->first_planned_plan_starting_on(run.start_date)) {
      {
        auto plan = (*existing)->lock();
        if (journal != nullptr && plan->scalable()) journal->note_enlarged_plan(*existing, *plan);
        plan->enlarge(run.quantity);
      }
      run.op_plan = existing->get();
      if (plans != nullptr) plans->push_back(*existing);
      return;
    }
  }
  // The records get exactly their room and are built where they stay: the in-flows, then the
  // out-flows, each in stack order, and the loads.
  Shared<OperationPlan> plan = OperationPlan::make_in(
      making.home, group.count[Taken] + group.count[Delivered], group.count[Load]);
  OperationPlan& made = *plan->lock();
  made.id = OperationPlan::next_op_plan_id();
  made.start_date = run.start_date;
  made.end_date = run.end_date;
  made.quantity = run.quantity;
  made.state = OperationState::PLANNED;
  made.operation = operation;
  for (const Role role : {Taken, Delivered}) {
    for (uint32_t left = group.count[role], at = group.first[role]; left > 0;
         --left, at = records[at].next) {
      const auto& flow = std::get<Proposal::Flow>(proposals[records[at].position].value);
      made.flow_plans.emplace_back(flow.flow == nullptr ? kNullHandle<supply::Flow> : *flow.flow,
                                   flow.quantity, flow.date);
    }
  }
  for (uint32_t left = group.count[Load], at = group.first[Load]; left > 0;
       --left, at = records[at].next) {
    const auto& load = std::get<Proposal::ResourceFlow>(proposals[records[at].position].value);
    made.in_resource_flows.emplace_back(
        load.resource_flow == nullptr ? kNullHandle<supply::ResourceFlow> : *load.resource_flow,
        load.quantity, load.date);
  }
  made.in_flow_count = group.count[Taken];
  if (journal != nullptr) journal->note_new_plan(operation, plan);
  run.op_plan = plan.get();
  if (plans != nullptr) plans->push_back(plan);
  locked->operation_plans.append(std::move(plan));
}

}  // namespace

void Proposal::play() const {
  play(PlanningJournal::open());
}

void Proposal::play(PlanningJournal* journal) const {
  switch (kind()) {
    case Kind::Operation:
      return;
    case Kind::Flow:
      return move_on_flow(journal, std::get<Flow>(value), 1.0);
    case Kind::ResourceFlow: {
      const auto& load = std::get<ResourceFlow>(value);
      return change_capacity(journal, load, -load.quantity);
    }
    case Kind::SKU: {
      const auto& take = std::get<SKU>(value);
      return change_stock(journal, named(take.sku), take.date, -take.quantity);
    }
  }
}

void Proposal::reset() const {
  reset(PlanningJournal::open());
}

void Proposal::reset(PlanningJournal* journal) const {
  switch (kind()) {
    case Kind::Operation:
      return;
    case Kind::Flow:
      return move_on_flow(journal, std::get<Flow>(value), -1.0);
    case Kind::ResourceFlow: {
      const auto& load = std::get<ResourceFlow>(value);
      return change_capacity(journal, load, load.quantity);
    }
    case Kind::SKU: {
      const auto& take = std::get<SKU>(value);
      return change_stock(journal, named(take.sku), take.date, take.quantity);
    }
  }
}

void Proposal::adjust_resource_proposals(ProposalStack& stack, int64_t group_id, double quantity) {
  // NaN counts as nothing as well.
  if (!(quantity >= kTolerance)) {
    stack.clear();
    return;
  }
  for (Proposal& proposal : stack) {
    auto* load = std::get_if<ResourceFlow>(&proposal.value);
    if (load == nullptr) continue;
    Locked<supply::ResourceFlow>* const flow = named(load->resource_flow);
    const double quantity_per = flow == nullptr ? 0.0 : flow->lock()->quantity_per;
    load->quantity = quantity_per * quantity;
    proposal.group_id = group_id;
  }
}

void ProposalStack::play_and_push(const Proposal& proposal) {
  play_and_push(proposal, PlanningJournal::open());
}

void ProposalStack::append(ProposalStack& other) {
  if (&other == this) return;
  if (proposals_.empty()) {
    proposals_.swap(other.proposals_);
  } else {
    // Mostly a proposal or two: appended one by one rather than through a range insert.
    for (const Proposal& proposal : other.proposals_) proposals_.push_back(proposal);
  }
  other.proposals_.clear();
}

void ProposalStack::reset_all() const {
  reset_all(PlanningJournal::open());
}

void ProposalStack::reset_all(PlanningJournal* journal) const {
  for (const Proposal& proposal : proposals_) proposal.reset(journal);
}

void ProposalStack::give_back_from(size_t first, PlanningJournal* journal) {
  if (first >= proposals_.size()) return;
  for (size_t place = first; place < proposals_.size(); ++place) proposals_[place].reset(journal);
  proposals_.erase(proposals_.begin() + static_cast<std::ptrdiff_t>(first), proposals_.end());
}

PlanMaking PlanMaking::of_this_thread() {
  return PlanMaking{.journal = PlanningJournal::open(),
                    .scratch = &ScratchArena::of_this_thread(),
                    .home = NetworkHold::home_for_new_objects()};
}

void ProposalStack::create_operation_plans(std::vector<Shared<OperationPlan>>* plans) {
  create_operation_plans(PlanMaking::of_this_thread(), plans);
}

void ProposalStack::create_operation_plans(const PlanMaking& making,
                                           std::vector<Shared<OperationPlan>>* plans) {
  // One walk of the stack lists its runs and its flow and load records.
  ScratchArena& scratch = *making.scratch;
  const ScratchArena::Scope scope(scratch);
  const std::span<GroupRun> run_room = scratch.take<GroupRun>(proposals_.size());
  const std::span<GroupRecord> record_room = scratch.take<GroupRecord>(proposals_.size());
  size_t run_count = 0;
  size_t record_count = 0;
  bool ascending = true;
  for (size_t position = 0; position < proposals_.size(); ++position) {
    const Proposal& proposal = proposals_[position];
    Role role = Load;
    switch (proposal.kind()) {
      case Proposal::Kind::SKU:
        continue;
      case Proposal::Kind::Operation:
        if (run_count > 0 && run_room[run_count - 1].group_id >= proposal.group_id) {
          ascending = false;
        }
        run_room[run_count++] = GroupRun{.group_id = proposal.group_id,
                                         .run = static_cast<uint32_t>(position),
                                         .count = {},
                                         .first = {}};
        continue;
      case Proposal::Kind::Flow:
        role = role_of(std::get<Proposal::Flow>(proposal.value));
        break;
      case Proposal::Kind::ResourceFlow:
        break;
    }
    record_room[record_count++] = GroupRecord{.group_id = proposal.group_id,
                                              .position = static_cast<uint32_t>(position),
                                              .next = 0,
                                              .role = role};
  }
  // A group without a run makes no plan; plans are made in ascending group id.
  if (run_count == 0) return;
  if (!ascending) run_count = order_runs(run_room.first(run_count));
  const std::span<GroupRun> runs = run_room.first(run_count);

  // Each run chains its group's records of each role in stack order: put at the front of the
  // chain from the last record to the first.
  const std::span<GroupRecord> records = record_room.first(record_count);
  GroupRun* run = nullptr;
  for (uint32_t at = static_cast<uint32_t>(records.size()); at-- > 0;) {
    GroupRecord& record = records[at];
    run = run_of(runs, record.group_id, run);
    if (run == nullptr) continue;
    const Role role = record.role;
    record.next = run->first[role];
    run->first[role] = at;
    ++run->count[role];
  }
  for (const GroupRun& group : runs) make_group_plan(proposals_, group, records, making, plans);
}

void ProposalStack::resize_attached_operation_plans() const {
  for (const Proposal& proposal : proposals_) {
    const auto* run = std::get_if<Proposal::Operation>(&proposal.value);
    if (run == nullptr || run->op_plan == nullptr) continue;
    bool detach = false;
    {
      auto plan = run->op_plan->lock();
      const double old_quantity = plan->quantity;
      const double new_quantity = old_quantity - run->quantity;
      if (!(new_quantity >= kTolerance)) {
        detach = true;
      } else {
        plan->quantity = new_quantity;
        // Without a finite, non-zero old quantity there is no ratio: the flow plans stay.
        if (old_quantity != 0.0 && std::isfinite(old_quantity)) {
          plan->scale_flow_plans(new_quantity / old_quantity);
        }
      }
    }
    if (detach && named(run->operation) != nullptr) {
      // The list finds the plan by address: a handle that owns nothing names it.
      const Shared<OperationPlan> plan(Shared<OperationPlan>(), run->op_plan);
      (*run->operation)->lock()->operation_plans.remove(plan);
    }
  }
}

}  // namespace supply
