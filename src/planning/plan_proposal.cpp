#include "planning/plan_proposal.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/constants.h"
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

void scale_flow_plans(OperationPlan& plan, double ratio) {
  for (FlowPlan& flow_plan : plan.in_flows()) flow_plan.quantity *= ratio;
  for (FlowPlan& flow_plan : plan.out_flows()) flow_plan.quantity *= ratio;
  for (ResourceFlowPlan& flow_plan : plan.in_resource_flows) flow_plan.quantity *= ratio;
}

// Builds the plan of one proposal group. `positions` are the group's non-SKU proposals in
// stack order; `run` is its first operation proposal.
// `plans`, when given, takes the handle of the plan.
void make_group_plan(std::vector<Proposal>& proposals, const std::vector<uint32_t>& positions,
                     Proposal::Operation& run, std::vector<Shared<OperationPlan>>* plans) {
  if (named(run.operation) == nullptr) return;
  const Shared<supply::Operation>& operation = *run.operation;
  PlanningJournal* journal = PlanningJournal::open();
  bool merge = false;
  {
    auto locked = operation->lock();
    merge = !locked->distribution.has_value();
    if (merge) {
      supply::Operation::PlanObserver note;
      if (journal != nullptr) {
        note = [journal](const Shared<OperationPlan>& handle, const OperationPlan& plan) {
          journal->note_enlarged_plan(handle, plan);
        };
      }
      if (Shared<OperationPlan> existing = locked->scale_operation_plan_with_matching_start_date(
              run.start_date, run.quantity, note)) {
        run.op_plan = existing.get();
        if (plans != nullptr) plans->push_back(std::move(existing));
        return;
      }
    }
  }
  // Made in place: the plan is filled where it will live.
  auto plan = OperationPlan::make_empty();
  OperationPlan& made = *plan->lock();
  made.id = OperationPlan::next_op_plan_id();
  made.start_date = run.start_date;
  made.end_date = run.end_date;
  made.quantity = run.quantity;
  made.state = OperationState::PLANNED;
  made.operation = operation;
  // Which flows consume, read once, so that the in-flows can be placed before the out-flows
  // and the lists are sized before they are filled.
  RecycledVector<uint8_t> consumes;
  uint32_t consumed = 0;
  size_t loads = 0;
  for (const uint32_t position : positions) {
    const Proposal& proposal = proposals[position];
    if (const auto* flow = std::get_if<Proposal::Flow>(&proposal.value)) {
      Locked<supply::Flow>* const named_flow = named(flow->flow);
      const bool consume = named_flow != nullptr && named_flow->lock()->is_consume_flow;
      consumes->push_back(consume ? 1 : 0);
      if (consume) ++consumed;
    } else if (proposal.kind() == Proposal::Kind::ResourceFlow) {
      ++loads;
    }
  }
  made.flow_plans.resize(consumes->size());
  made.in_flow_count = consumed;
  made.out_flow_count = static_cast<uint32_t>(consumes->size()) - consumed;
  made.in_resource_flows.reserve(loads);
  uint32_t next_in = 0;
  uint32_t next_out = consumed;
  size_t flow_index = 0;
  for (const uint32_t position : positions) {
    Proposal& proposal = proposals[position];
    if (const auto* flow = std::get_if<Proposal::Flow>(&proposal.value)) {
      const bool consume = (*consumes)[flow_index++] != 0;
      made.flow_plans[consume ? next_in++ : next_out++] =
          FlowPlan{.flow = flow->flow == nullptr ? nullptr : *flow->flow,
                   .quantity = flow->quantity,
                   .date = flow->date};
    } else if (const auto* load = std::get_if<Proposal::ResourceFlow>(&proposal.value)) {
      made.in_resource_flows.push_back(ResourceFlowPlan{
          .flow_ref = load->resource_flow == nullptr ? nullptr : *load->resource_flow,
          .quantity = load->quantity,
          .date = load->date});
    }
  }
  operation->lock()->add_operation_plan_arc(plan);
  if (journal != nullptr) journal->note_new_plan(operation, plan);
  run.op_plan = plan.get();
  if (plans != nullptr) plans->push_back(std::move(plan));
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
    proposals_.insert(proposals_.end(), other.proposals_.begin(), other.proposals_.end());
  }
  other.proposals_.clear();
}

void ProposalStack::reset_all() const {
  reset_all(PlanningJournal::open());
}

void ProposalStack::reset_all(PlanningJournal* journal) const {
  for (const Proposal& proposal : proposals_) proposal.reset(journal);
}

void ProposalStack::create_operation_plans(std::vector<Shared<OperationPlan>>* plans) {
  // Groups in ascending id, each with its non-SKU proposals in stack order.
  RecycledVector<std::pair<int64_t, uint32_t>> recycled_members;
  std::vector<std::pair<int64_t, uint32_t>>& members = *recycled_members;
  for (size_t position = 0; position < proposals_.size(); ++position) {
    if (proposals_[position].kind() == Proposal::Kind::SKU) continue;
    members.emplace_back(proposals_[position].group_id, static_cast<uint32_t>(position));
  }
  std::sort(members.begin(), members.end());
  RecycledVector<uint32_t> recycled_positions;
  std::vector<uint32_t>& positions = *recycled_positions;
  for (size_t first = 0; first < members.size();) {
    size_t last = first;
    positions.clear();
    while (last < members.size() && members[last].first == members[first].first) {
      positions.push_back(members[last].second);
      ++last;
    }
    first = last;
    Proposal::Operation* run = nullptr;
    for (const uint32_t position : positions) {
      run = std::get_if<Proposal::Operation>(&proposals_[position].value);
      if (run != nullptr) break;
    }
    // A group without a run makes no plan.
    if (run != nullptr) make_group_plan(proposals_, positions, *run, plans);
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
          scale_flow_plans(*plan, new_quantity / old_quantity);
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
