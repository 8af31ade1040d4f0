#pragma once
// The kept first attempts of demands planned in unconstrained mode, so that they can be undone
// later. At most one entry per demand, keyed by the demand's scenario and id: storing a demand
// again replaces its entry, and an entry of another scenario is never touched.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/locked.h"
#include "planning/plan_proposal.h"

namespace supply {

struct Demand;
struct Flow;
struct Operation;
struct OperationPlan;
struct ResourceFlow;
struct SKU;

// One kept attempt: its played proposals and the demand.
struct DemandProposals {
  // Copies of the handles that kept proposals name, so that the objects outlive whatever the
  // network drops before the attempt is undone.
  struct Handles {
    // Out of line, where the handles' types are complete.
    Handles();
    ~Handles();
    Handles(Handles&&) noexcept;
    Handles& operator=(Handles&&) noexcept;

    std::vector<Shared<Operation>> operations;
    std::vector<Shared<OperationPlan>> plans;
    std::vector<Shared<Flow>> flows;
    std::vector<Shared<ResourceFlow>> resource_flows;
    std::vector<Shared<SKU>> skus;
  };

  ProposalStack proposals;
  Shared<Demand> demand;
  // What the proposals point at once kept. Moving an entry keeps the handles where they are.
  Handles handles;

  // The attempt made kept: its proposals are pointed at copies of the handles they name.
  // `plans` are the plans its runs became (ProposalStack::create_operation_plans).
  static DemandProposals keep(ProposalStack proposals, Shared<Demand> demand,
                              const std::vector<Shared<OperationPlan>>& plans);

  // Shrinks or detaches the operation plans the attempt made, gives back its stock and
  // capacity, and removes the demand's first unconstrained demand plan.
  void unplan() const;
};

class DemandProposalsStore {
 public:
  // Appends the entry; an earlier entry of the same scenario and demand id is dropped without
  // being undone.
  void store(std::string_view scenario_id, std::string_view demand_id, DemandProposals entry);

  // Undoes every entry in the order stored, then empties the store.
  void unplan_all();

  // The entry of the scenario and demand id, if any.
  const DemandProposals* find(std::string_view scenario_id, std::string_view demand_id) const;
  // The entries in the order stored.
  std::vector<const DemandProposals*> entries() const;
  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

 private:
  struct Slot {
    std::string key;
    std::optional<DemandProposals> entry;  // empty once replaced
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };

  // Drops replaced slots once they outnumber the live ones.
  void compact();

  std::vector<Slot> slots_;
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> index_;
  size_t live_ = 0;
};

}  // namespace supply
