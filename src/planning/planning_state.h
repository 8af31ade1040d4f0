#pragma once
// What a planner keeps from one demand to the next and hands to every ask of a demand through
// its context (Specification::state): the journal of the demand's bookings, the spare buffers
// that its proposal stacks take their lists from, the scratch arena that its asks list plain
// records in (material asks, process steps), reset with each demand, and the network its plans
// are made in.
// Reached through the context, these cost an ask no look-up of the planning thread's storage,
// which in a shared library is a call.
//
// A state is used by one thread at a time: its planner's, or a thread that one waits for. What
// outlives a demand (a kept attempt) lets go of the state's buffers first.

#include <memory>

#include "core/scratch_arena.h"
#include "planning/plan_proposal.h"
#include "planning/planning_journal.h"
#include "planning/spare_buffers.h"

namespace supply {

class NetworkLock;

class PlanningState {
 public:
  PlanningState();
  ~PlanningState();
  PlanningState(const PlanningState&) = delete;
  PlanningState& operator=(const PlanningState&) = delete;

  PlanningJournal& journal() { return journal_; }
  ScratchArena& scratch() { return scratch_; }
  SpareBufferStore<Proposal>* proposal_spares() const { return proposal_spares_.get(); }

  // The network that objects made for the current demand belong to, set by the planner once it
  // holds the demand's network (NetworkHold::home_for_new_objects), so that no plan looks it up.
  NetworkLock* home() const { return home_; }
  void set_home(NetworkLock* home) { home_ = home; }
  // What the demand's plans are made with: the state's journal, scratch and home.
  PlanMaking plan_making() { return {.journal = &journal_, .scratch = &scratch_, .home = home_}; }

 private:
  PlanningJournal journal_;
  ScratchArena scratch_;
  NetworkLock* home_ = nullptr;
  // Out of line, where its element type is complete.
  std::unique_ptr<SpareBufferStore<Proposal>> proposal_spares_;
};

}  // namespace supply
