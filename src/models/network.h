#pragma once
// A scenario's network: its objects, kind by kind, as tables of rows addressed by typed ids
// (core/ids.h) with a name index each. Every scenario id under which an object was ever made
// has one network; any text is a scenario id here, registered as a scenario or not.
//
// Each table has its own lock, of the kind its registry always had. A poisonable kind shares
// one flag across every network, so a failure inside one scenario's table poisons that kind
// in all of them.

#include <atomic>
#include <memory>
#include <string_view>

#include "core/ids.h"
#include "core/registry.h"
#include "core/table.h"
#include "models/demand.h"
#include "models/location.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/product.h"
#include "models/resource.h"
#include "models/sku.h"

namespace supply {

// Demands are listed in the order of the hash map they were always kept in: the demand planner's
// stable sort by priority keeps that order among equals, and plans follow it. SKUs too: the
// levelling pass walks them in that order, and callers see it in every SKU listing.
using DemandTable = Table<Demand, DemandId, HashOrderIndex<DemandId>>;

struct Network {
  // The poison flags of the poisonable kinds, each shared by its kind's table in every network.
  static inline std::atomic<bool> operations_poisoned{false};
  static inline std::atomic<bool> demands_poisoned{false};
  static inline std::atomic<bool> skus_poisoned{false};

  Registry<Table<Product, ProductId>, LockKind::Mutex> products;
  Registry<Table<Location, LocationId>, LockKind::Mutex> locations;
  Registry<Table<Resource, ResourceId>, LockKind::ReaderWriter> resources;
  Registry<Table<MultiStepProcess, ProcessId>, LockKind::ReaderWriter> processes;
  Registry<Table<Operation, OperationId>, LockKind::ReaderWriter, Poison::OnFailure> operations{
      operations_poisoned};
  Registry<DemandTable, LockKind::ReaderWriter, Poison::OnFailure> demands{demands_poisoned};
  Registry<SKU::Rows, LockKind::ReaderWriter, Poison::OnFailure> skus{skus_poisoned};
};

// The network of the scenario id, or null when nothing was ever made under it.
std::shared_ptr<Network> find_network(std::string_view scenario_id);

// The network of the scenario id, made empty on first use.
std::shared_ptr<Network> network_for(std::string_view scenario_id);

// What a dropped network leaves under its scenario id.
enum class Leftover { Products, Nothing };

// Forgets the scenario's network. With Leftover::Products its products stay under the id (in
// a network of their own, with their ids): a deleted scenario leaves its products behind.
void drop_network(std::string_view scenario_id, Leftover leftover);

}  // namespace supply
