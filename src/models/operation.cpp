/*
 * Registers operations in their scenario's network, looks them up, clears them out and answers
 * when they are effective. Creation first collects the locks of the networks its flows reach, then
 * opens the network for adding and finds or makes the operation under the table's write lock.
 * Lookups use the same table under its read lock. Clearing cuts plans, flows and parent links
 * under the locks and lets the objects go only afterwards.
 */
#include "models/operation.h"

#include <span>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/fatal_error.h"
#include "core/log.h"
#include "models/flow.h"
#include "models/network.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::operation";

// Where the internal name starts: after the name's last "@", or at its start without one.
uint32_t internal_name_start_of(std::string_view name) {
  // For "cut@saw@P1" the last "@" is at 7, so the start is 8 and the internal name "P1". A name
  // ending in "@" gives its own length, hence an empty internal name.
  const size_t at = name.rfind('@');
  return at == std::string_view::npos ? 0 : static_cast<uint32_t>(at + 1);
}

// Poisoned operations stand for every scenario's, so a lookup is refused then even where no
// network exists.
void refuse_lookup_when_poisoned(const NetworkAccess& network) {
  if (!network && Network::operations_poisoned.load()) fatal(fatal_text::kReadLock);
}

// The lock that guards what a flow reaches: its own network's, or for a flow of no network
// (made outside every network) that of the SKU it moves.
NetworkLock* reach_of(const Shared<Flow>& flow) {
  if (NetworkLock* home = flow->home()) return home;
  // The flow's link to its SKU is weak, so an SKU already gone gives null here. The flow's lock
  // lasts for this statement only.
  const Shared<SKU> sku = flow->lock()->sku.lock();
  return sku ? sku->home() : nullptr;
}

NetworkLock* reach_of(const Shared<ResourceFlow>& flow) {
  if (NetworkLock* home = flow->home()) return home;
  const Shared<Resource> resource = flow->lock()->resource;
  return resource ? resource->home() : nullptr;
}

// The locks of the networks that the flows of a new operation reach.
using ReachedLocks = boost::container::small_vector<NetworkLock*, 8>;

// Appends the locks one variant reaches: one for a single flow, one for a whole group that has a
// home, or one per member of a group without. An empty variant adds nothing. Entries can repeat or
// be null, as reach_of() may find no network.
template <class Variant>
void add_reach(const Variant& variant, ReachedLocks& locks) {
  if (const auto flow = variant.single()) {
    locks.push_back(reach_of(flow));
  } else if (const auto group = variant.simultaneous()) {
    if (NetworkLock* home = group->home()) {
      locks.push_back(home);
    } else {
      for (const auto& member : group->lock()->flows) locks.push_back(reach_of(member));
    }
  }
}

}  // namespace

std::string_view to_string(OperationCategory category) {
  switch (category) {
    case OperationCategory::Manufacturing:
      return "Manufacturing";
    case OperationCategory::Distribution:
      return "Distribution";
    case OperationCategory::Procurement:
      return "Procurement";
    case OperationCategory::Unspecified:
      return "Unspecified";
  }
  return "Unspecified";
}

Shared<Operation> Operation::new_with_scenario(std::string_view name, int32_t lead_time,
                                               int32_t min_lot, int32_t increment,
                                               MaterialFlowVariant produce_flow,
                                               MaterialFlowVariant consume_flow,
                                               ResourceFlowVariant resource_flow,
                                               std::string_view scenario_id) {
  if (name.empty()) fatal(fatal_text::kOperationNameEmpty);
  // Flows that reach SKUs or resources of other scenarios link their networks to this one.
  ReachedLocks linked;
  // The reach is read while the variants are still whole; after the moves below, their flows could
  // no longer be relied on.
  add_reach(produce_flow, linked);
  add_reach(consume_flow, linked);
  add_reach(resource_flow, linked);
  const NetworkAccess network(scenario_id, NetworkUse::Add,
                              std::span<NetworkLock* const>(linked.data(), linked.size()));
  return new_in_network(*network, name, lead_time, min_lot, increment, std::move(produce_flow),
                        std::move(consume_flow), std::move(resource_flow));
}

Shared<Operation> Operation::new_in_network(Network& network, std::string_view name,
                                            int32_t lead_time, int32_t min_lot, int32_t increment,
                                            MaterialFlowVariant produce_flow,
                                            MaterialFlowVariant consume_flow,
                                            ResourceFlowVariant resource_flow) {
  // A batch of one, so single and bulk creation share one path. When the name exists, the flows
  // stay in this array and are dropped with it on return.
  InNetwork wanted[] = {{.name = name,
                         .lead_time = lead_time,
                         .min_lot = min_lot,
                         .increment = increment,
                         .produce_flow = std::move(produce_flow),
                         .consume_flow = std::move(consume_flow),
                         .resource_flow = std::move(resource_flow)}};
  Shared<Operation> made[1];
  new_in_network(network, wanted, made);
  return std::move(made[0]);
}

void Operation::new_in_network(Network& network, std::span<InNetwork> wanted,
                               std::span<Shared<Operation>> made) {
  // One write lock spans the whole batch, so no other thread adds an operation between two of
  // them. A name wanted twice yields the same operation twice, with the first entry's values.
  // `made` must have at least as many places as `wanted`.
  auto operations = network.operations.write();
  if (!operations) fatal(fatal_text::kWriteLock);
  for (size_t index = 0; index < wanted.size(); ++index) {
    InNetwork& operation = wanted[index];
    // Run for a name not yet in the table, which is why the flows may be moved here: an existing
    // operation leaves them in `wanted`.
    const auto make = [&](OperationId id) {
      Shared<Operation> created = make_unregistered(
          std::string(operation.name), operation.lead_time, operation.min_lot, operation.increment,
          std::move(operation.produce_flow), std::move(operation.consume_flow),
          std::move(operation.resource_flow), network.scenario_id, &network.slabs.operations);
      created->lock()->network_id = id;  // nobody else holds it yet
      return created;
    };
    made[index] = operations->find_or_add(operation.name, make).first;
  }
}

Shared<Operation> Operation::make_unregistered(std::string name, int32_t lead_time, int32_t min_lot,
                                               int32_t increment, MaterialFlowVariant produce_flow,
                                               MaterialFlowVariant consume_flow,
                                               ResourceFlowVariant resource_flow,
                                               const ScenarioName& scenario_id, Slab* slab) {
  // Filled in place: nobody else holds it yet.
  auto operation = make_shared_locked_in<Operation>(slab);
  auto made = operation->lock();
  // Taken before the name is moved away on the next line, which would leave nothing to search.
  made->internal_name_start = internal_name_start_of(name);
  made->name = std::move(name);
  made->lead_time = lead_time;
  made->min_lot = min_lot;
  made->increment = increment;
  made->produce_flow = std::move(produce_flow);
  made->consume_flow = std::move(consume_flow);
  made->resource_flow = std::move(resource_flow);
  made->scenario_id = scenario_id;
  // Weak, so the operation does not keep itself alive.
  made->self = operation;
  return operation;
}

Shared<Operation> Operation::fetch_with_scenario(std::string_view name,
                                                 std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  refuse_lookup_when_poisoned(network);
  if (!network) return nullptr;
  auto operations = network->operations.read();
  if (!operations) fatal(fatal_text::kReadLock);
  return operations->find(name);
}

void Operation::read_table_with_scenario(std::string_view scenario_id,
                                         const std::function<void(const Rows&)>& read) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  refuse_lookup_when_poisoned(network);
  if (!network) {
    static const Rows kNone;
    read(kNone);
    return;
  }
  auto operations = network->operations.read();
  if (!operations) fatal(fatal_text::kReadLock);
  // Runs with the read lock held, so creating an operation inside `read` would wait for the write
  // lock on the same table.
  read(*operations);
}

std::vector<Shared<Operation>> Operation::get_all_operations_with_scenario(
    std::string_view scenario_id) {
  std::vector<Shared<Operation>> rows;
  // The handles are copied out, so the caller can lock the operations after the table's lock is
  // gone, as OperationPlan::unplan_all() does.
  read_table_with_scenario(scenario_id, [&](const Rows& operations) { rows = operations.rows(); });
  return rows;
}

namespace {

// Deletion's operation step on the network's table (see clear_repository_for_scenario).
void release_operations(Network& network) {
  // Released after all locks are let go, so nothing is destroyed under a lock.
  std::vector<Shared<OperationPlan>> released_plans;
  std::vector<MaterialFlowVariant> released_flows;
  std::vector<ResourceFlowVariant> released_resources;
  // Takes the old rows in the swap below. Declared outside the inner block like the lists above,
  // it outlives the table lock.
  Table<Operation, OperationId> cleared;
  {
    auto operations = network.operations.write();
    if (!operations) return;
    for (const Shared<Operation>& handle : operations->rows()) {
      auto operation = handle->lock();
      for (const Shared<OperationPlan>& plan : operation->operation_plans) {
        // The plan gives up its handle on the operation, which breaks the cycle between the
        // operation and its plans. Whoever still holds the plan finds it marked deleted.
        plan->lock()->delete_plan();
      }
      for (Shared<OperationPlan>& plan : operation->operation_plans.release()) {
        released_plans.push_back(std::move(plan));
      }
      released_flows.push_back(std::exchange(operation->produce_flow, {}));
      released_flows.push_back(std::exchange(operation->consume_flow, {}));
      released_resources.push_back(std::exchange(operation->resource_flow, {}));
      operation->parent_operation = {};
      operation->parent_multi_step_process.reset();
      operation->distribution.reset();
      operation->effective_periods.clear();
      operation->category = OperationCategory::Unspecified;
      // A start equal to the name's length makes internal_name() empty while the name itself
      // stays: 5 for "a@cut".
      operation->internal_name_start = static_cast<uint32_t>(operation->name.size());
    }
    std::swap(cleared, *operations);
  }
}

}  // namespace

void Operation::clear_repository_for_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Change);
  if (!network) return;
  // The released plans are destroyed by the time this returns, apart from those held elsewhere;
  // giving memory back any earlier would miss theirs.
  release_operations(*network);
  // The memory of the plans now gone, kept for the network's next plans, goes back.
  network->lock->slab().give_back_kept();
}

void Operation::add_period(std::optional<Date> from, std::optional<Date> till, int32_t priority) {
  // Only a period with both ends can be refused: from 5 March till 5 March is turned away, till 6
  // March is taken. With an open end there is nothing to compare.
  if (from && till && *till <= *from) {
    if (log::enabled(log::Level::Error)) {
      log::write(log::Level::Error, kTarget,
                 "Invalid period: till date " + till->to_string() +
                     " is less than or equal to from date " + from->to_string() +
                     " for Operation " + name);
    }
    return;
  }
  effective_periods.push_back({from, till, priority});
  effectivity_processed = false;
}

std::optional<Date> Operation::latest_effective_date(Date date) {
  if (!effectivity_processed) {
    effectivity_processed = true;
    // Runs once per batch of added periods: three add_period() calls and then two queries
    // normalise once. When periods are added later, the earlier result is part of the input.
    effective_periods = normalise_effective_periods(effective_periods);
  }
  return latest_effective_date_in(effective_periods, date);
}

}  // namespace supply
