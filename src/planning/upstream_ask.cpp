#include "planning/upstream_ask.h"

#include <optional>

#include "core/large_stack.h"
#include "planning/planning_journal.h"

namespace supply::planner {

double ask_on_large_stack(SKUService service, const Shared<SKU>& sku, Date date,
                          ProposalStack& proposals, Specification& spec, const Motivator& motivator,
                          double quantity) {
  // A journal open on the calling thread (asks made without a demand planner, which hands its
  // journal through the context) is open there only: what the ask changes up there must be
  // noted in it too, so that a failure can still be undone.
  PlanningJournal* const journal = PlanningJournal::open();
  return large_stack::call([&] {
    std::optional<PlanningJournal::Open> open;
    if (journal != nullptr) open.emplace(*journal);
    return ask_sku(service, sku, date, proposals, spec, motivator, quantity);
  });
}

}  // namespace supply::planner
