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
  const Shared<Resource>& resource = load->lock()->resource;
  if (resource == nullptr) return;
  (void)PlanningJournal::add_capacity(journal, resource, proposal.date, quantity);
}

// What a non-SKU proposal becomes in its group's plan, told once when the stack is grouped.
enum class Role : uint8_t { Run, Taken, Delivered, Load };

// A non-SKU proposal of a stack: its group, its place in the stack and its role.
struct GroupMember {
  int64_t group_id = 0;
  uint32_t position = 0;
  Role role = Role::Run;
};

// Orders members listed in stack order by group, keeping the stack order within a group. A
// stack holds a few groups, mostly in order already: an insertion sort does that with the fewest
// moves.
void sort_by_group(std::span<GroupMember> members) {
  constexpr size_t kInsertionUpTo = 32;
  if (members.size() > kInsertionUpTo) {
    std::sort(members.begin(), members.end(), [](const GroupMember& a, const GroupMember& b) {
      return a.group_id != b.group_id ? a.group_id < b.group_id : a.position < b.position;
    });
    return;
  }
  for (size_t next = 1; next < members.size(); ++next) {
    const GroupMember member = members[next];
    size_t place = next;
    for (; place > 0 && members[place - 1].group_id > member.group_id; --place) {
      members[place] = members[place - 1];
    }
    members[place] = member;
  }
}

// A flow proposal takes material when its flow consumes; a proposal without a flow delivers.
Role role_of(const Proposal& proposal) {
  switch (proposal.kind()) {
    case Proposal::Kind::Flow: {
      Locked<supply::Flow>* const flow = named(std::get<Proposal::Flow>(proposal.value).flow);
      return flow != nullptr && flow->lock()->is_consume_flow ? Role::Taken : Role::Delivered;
    }
    case Proposal::Kind::ResourceFlow:
      return Role::Load;
    case Proposal::Kind::Operation:
    case Proposal::Kind::SKU:
      break;
  }
  return Role::Run;
}

FlowPlan flow_plan_of(const Proposal::Flow& proposal) {
  return FlowPlan{.flow = proposal.flow == nullptr ? nullptr : *proposal.flow,
                  .quantity = proposal.quantity,
                  .date = proposal.date};
}

// How many records of each list a group's plan carries.
struct GroupRecords {
  uint32_t taken = 0;
  uint32_t delivered = 0;
  uint32_t loads = 0;
};

// Builds the plan of one proposal group. `members` are the group's non-SKU proposals in stack
// order, `records` their counts; `run` is its first operation proposal. `plans`, when given,
// takes the handle of the plan.
void make_group_plan(std::vector<Proposal>& proposals, std::span<const GroupMember> members,
                     GroupRecords records, Proposal::Operation& run, const PlanMaking& making,
                     std::vector<Shared<OperationPlan>>* plans) {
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
  auto plan = OperationPlan::make_in(making.home, records.taken + records.delivered, records.loads);
  OperationPlan& made = *plan->lock();
  made.id = OperationPlan::next_op_plan_id();
  made.start_date = run.start_date;
  made.end_date = run.end_date;
  made.quantity = run.quantity;
  made.state = OperationState::PLANNED;
  made.operation = operation;
  for (const GroupMember& member : members) {
    const Proposal& proposal = proposals[member.position];
    if (member.role == Role::Taken) {
      made.flow_plans.push_back(flow_plan_of(std::get<Proposal::Flow>(proposal.value)));
    } else if (member.role == Role::Load) {
      const auto& load = std::get<Proposal::ResourceFlow>(proposal.value);
      made.in_resource_flows.push_back(ResourceFlowPlan{
          .flow_ref = load.resource_flow == nullptr ? nullptr : *load.resource_flow,
          .quantity = load.quantity,
          .date = load.date});
    }
  }
  if (records.delivered > 0) {
    for (const GroupMember& member : members) {
      if (member.role != Role::Delivered) continue;
      made.flow_plans.push_back(
          flow_plan_of(std::get<Proposal::Flow>(proposals[member.position].value)));
    }
  }
  made.in_flow_count = records.taken;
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
  // Groups in ascending id, each with its non-SKU proposals in stack order.
  ScratchArena& scratch = *making.scratch;
  const ScratchArena::Scope scope(scratch);
  const std::span<GroupMember> room = scratch.take<GroupMember>(proposals_.size());
  size_t count = 0;
  for (size_t position = 0; position < proposals_.size(); ++position) {
    const Proposal& proposal = proposals_[position];
    if (proposal.kind() == Proposal::Kind::SKU) continue;
    room[count++] = GroupMember{.group_id = proposal.group_id,
                                .position = static_cast<uint32_t>(position),
                                .role = role_of(proposal)};
  }
  const std::span<GroupMember> members = room.first(count);
  sort_by_group(members);
  const std::span<const GroupMember> sorted(members);
  for (auto first = sorted.begin(); first != sorted.end();) {
    Proposal::Operation* run = nullptr;
    GroupRecords records;
    auto last = first;
    for (; last != sorted.end() && last->group_id == first->group_id; ++last) {
      switch (last->role) {
        case Role::Run:
          if (run == nullptr) {
            run = &std::get<Proposal::Operation>(proposals_[last->position].value);
          }
          break;
        case Role::Taken:
          ++records.taken;
          break;
        case Role::Delivered:
          ++records.delivered;
          break;
        case Role::Load:
          ++records.loads;
          break;
      }
    }
    // A group without a run makes no plan.
    if (run != nullptr) {
      make_group_plan(proposals_, std::span(first, last), records, *run, making, plans);
    }
    first = last;
  }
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
