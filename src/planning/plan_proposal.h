#pragma once
// Proposals: the tentative changes a planning search makes. Each is applied to the network at
// once (play) so that later asks of the same search see it, and can be given back exactly
// (reset). A ProposalStack lists the proposals of one search in the order made; a successful
// attempt turns its stack into operation plans.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "core/vector_room.h"
#include "planning/spare_buffers.h"

namespace supply {

class NetworkLock;
class PlanningJournal;
class ScratchArena;
struct Flow;
struct Operation;
struct OperationPlan;
struct ResourceFlow;
struct SKU;
class ProposalStack;

// A proposal is a plain record: it names the objects it changes by the address of a handle
// that stays put while the demand is planned (held by the network object that links to it:
// an SKU's producer, an operation's flows, a process's steps), so that stacks copy and drop
// proposals without touching a reference count. Only a kept attempt outlives its demand, and
// it keeps copies of those handles (DemandProposals).
struct Proposal {
  // A run of an operation; has no effect of its own.
  struct Operation {
    Date start_date;
    Date end_date;
    double quantity = 0.0;  // operation quantity
    // The plan the run became, set by create_operation_plans; its operation's list holds it.
    Locked<OperationPlan>* op_plan = nullptr;
    const Shared<supply::Operation>* operation = nullptr;
  };
  // Material taken (consume flow) or delivered (produce flow) at the date.
  struct Flow {
    const Shared<supply::Flow>* flow = nullptr;
    double quantity = 0.0;
    Locked<OperationPlan>* op_plan = nullptr;
    Date date;
  };
  // Capacity taken from the bucket in force at the date.
  struct ResourceFlow {
    const Shared<supply::ResourceFlow>* resource_flow = nullptr;
    double quantity = 0.0;
    Locked<OperationPlan>* op_plan = nullptr;
    Date date;
  };
  // Stock taken from an SKU at the date.
  struct SKU {
    Date date;
    double quantity = 0.0;
    const Shared<supply::SKU>* sku = nullptr;
  };

  enum class Kind : uint8_t { Operation = 0, Flow = 1, ResourceFlow = 2, SKU = 3 };
  using Value = std::variant<Operation, Flow, ResourceFlow, SKU>;

  Value value;
  // Ties together the proposals that become one operation plan; 0: none.
  int64_t group_id = 0;

  Kind kind() const { return static_cast<Kind>(value.index()); }

  // Applies the effect; changes of at most 1e-6 change nothing. A capacity change on a date
  // without a bucket is dropped silently. Noted in the journal open on the calling thread, or
  // in `journal` (none when null) for a caller that looked it up already.
  void play() const;
  void play(PlanningJournal* journal) const;
  // The exact inverse of play().
  void reset() const;
  void reset(PlanningJournal* journal) const;

  // With a quantity below 1e-6 empties the stack without giving anything back; otherwise sets
  // every resource-flow proposal to quantity_per x quantity and stamps the group id. Plays
  // nothing.
  static void adjust_resource_proposals(ProposalStack& stack, int64_t group_id, double quantity);
};
static_assert(std::is_trivially_copyable_v<Proposal>);

// What turning proposals into plans needs besides the proposals.
struct PlanMaking {
  // Notes the new and enlarged plans; none when null.
  PlanningJournal* journal = nullptr;
  // Lists the proposal groups.
  ScratchArena* scratch = nullptr;
  // The network whose slab new plans are carved out of: the one whose objects this thread makes
  // now (NetworkHold::home_for_new_objects).
  NetworkLock* home = nullptr;

  // All three looked up on the calling thread: its open journal, arena and home.
  static PlanMaking of_this_thread();
};

// A stack's buffer comes from spare buffers at its first proposal and goes back to them when
// the stack ends, so that the stacks of an ask allocate nothing in steady state: the spares of
// the thread it is made on, looked up when it is made, or spares looked up ahead once for many
// stacks. A stack ends on the thread it was made on (or one that thread waits for), or lets go
// of its spares first.
class ProposalStack {
 public:
  using Spares = SpareBufferStore<Proposal>;

  ProposalStack() : spares_(SpareBuffers<Proposal>::of_this_thread()) {}
  // `spares` must be the calling thread's, or those of a thread that waits for it; null: the
  // calling thread's.
  explicit ProposalStack(Spares* spares)
      : spares_(spares != nullptr ? spares : SpareBuffers<Proposal>::of_this_thread()) {}
  ~ProposalStack() { SpareBuffers<Proposal>::give(proposals_, spares_); }
  ProposalStack(ProposalStack&& other) noexcept
      : proposals_(std::move(other.proposals_)), spares_(other.spares_) {}
  ProposalStack& operator=(ProposalStack&& other) noexcept {
    if (this != &other) {
      SpareBuffers<Proposal>::give(proposals_, spares_);
      proposals_ = std::move(other.proposals_);
    }
    return *this;
  }
  // Copies would duplicate effects on undo; stacks are only moved.
  ProposalStack(const ProposalStack&) = delete;
  ProposalStack& operator=(const ProposalStack&) = delete;

  // For a stack kept past the demand, which may end on another thread: its buffer is freed
  // when it ends rather than given back to spares.
  void let_go_of_spares() { spares_ = nullptr; }

  void push(const Proposal& proposal) {
    append_in_room(proposals_, proposal, [this] { make_room(); });
  }
  // Plays the proposal and then pushes it.
  void play_and_push(const Proposal& proposal);
  void play_and_push(const Proposal& proposal, PlanningJournal* journal) {
    proposal.play(journal);
    push(proposal);
  }
  // Moves every proposal of `other`, in order, to the end of this stack; `other` is left empty.
  void append(ProposalStack& other);
  void append(ProposalStack&& other) { append(other); }

  // Gives back every proposal, first to last. The stack keeps its proposals.
  void reset_all() const;
  void reset_all(PlanningJournal* journal) const;
  // Gives back the proposals from place `first` on, first to last, and drops them: undoes what
  // a search pushed onto the stack since it stood at that size.
  void give_back_from(size_t first, PlanningJournal* journal);
  // Turns each group holding an operation proposal into an operation plan (or enlarges a plan
  // of the operation starting on the same day), records the plan in the group's first
  // operation proposal and attaches new plans to their operations. Plays nothing. When
  // `plans` is given, the handle of each group's plan is appended to it. What it needs besides
  // comes from the calling thread, or from `making` for a caller that has it at hand.
  void create_operation_plans(std::vector<Shared<OperationPlan>>* plans = nullptr);
  void create_operation_plans(const PlanMaking& making,
                              std::vector<Shared<OperationPlan>>* plans = nullptr);
  // Shrinks each plan recorded in an operation proposal by the proposal's quantity (scaling
  // its flow plans), or detaches it from its operation when at most 1e-6 is left. Changes no
  // stock and no capacity.
  void resize_attached_operation_plans() const;

  bool empty() const { return proposals_.empty(); }
  size_t size() const { return proposals_.size(); }
  void clear() { proposals_.clear(); }
  void reserve(size_t count) { proposals_.reserve(count); }
  Proposal& operator[](size_t index) { return proposals_[index]; }
  const Proposal& operator[](size_t index) const { return proposals_[index]; }
  Proposal& back() { return proposals_.back(); }
  const Proposal& back() const { return proposals_.back(); }
  std::vector<Proposal>::iterator begin() { return proposals_.begin(); }
  std::vector<Proposal>::iterator end() { return proposals_.end(); }
  std::vector<Proposal>::const_iterator begin() const { return proposals_.begin(); }
  std::vector<Proposal>::const_iterator end() const { return proposals_.end(); }

 private:
  // Room for one more proposal: a buffer from spares for the first one, otherwise twice the
  // room. Out of line, so that a push is a plain write.
  [[gnu::noinline]] void make_room() {
    if (proposals_.capacity() == 0) proposals_ = SpareBuffers<Proposal>::take(spares_);
    if (proposals_.size() == proposals_.capacity()) double_room(proposals_);
  }

  std::vector<Proposal> proposals_;
  Spares* spares_;
};

}  // namespace supply
