#pragma once
// A scenario's network: its objects, kind by kind, as tables of rows addressed by typed ids
// (core/ids.h) with a name index each. Every scenario id under which an object was ever made
// has one network; any text is a scenario id here, registered as a scenario or not.
//
// One reader-writer lock guards every object of a network (core/network_lock.h); operations of
// the model reach a network through a NetworkAccess, which holds it. Each table also has its
// own lock, of the kind its registry always had. A poisonable kind shares one flag across every
// network, so a failure inside one scenario's table poisons that kind in all of them.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/ids.h"
#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/registry.h"
#include "core/scenario_name.h"
#include "core/slab.h"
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

  // Guards every object of the network; it stays with the objects when the network is dropped.
  NetworkLockRef lock = NetworkLock::make();
  // The process's kept copy of the id (core/scenario_name.h): objects made in the network record
  // it as it is, without looking the text up again.
  ScenarioName scenario_id;

  Registry<Table<Product, ProductId>, LockKind::Mutex> products;
  Registry<Table<Location, LocationId>, LockKind::Mutex> locations;
  Registry<Table<Resource, ResourceId>, LockKind::ReaderWriter> resources;
  Registry<Table<MultiStepProcess, ProcessId>, LockKind::ReaderWriter> processes;
  Registry<Table<Operation, OperationId>, LockKind::ReaderWriter, Poison::OnFailure> operations{
      operations_poisoned};
  Registry<DemandTable, LockKind::ReaderWriter, Poison::OnFailure> demands{demands_poisoned};
  Registry<SKU::Rows, LockKind::ReaderWriter, Poison::OnFailure> skus{skus_poisoned};

  // The objects of a kind that are made one at a time are carved out of the kind's slab
  // (core/slab.h) rather than allocated each on its own: a network's objects lie together, and
  // making one costs no call into the heap. A kind's slab is carved from only while its table
  // is held for writing, which the threads of a parallel copy each take. Objects outlive the
  // network: a block goes when its last object does.
  struct Slabs {
    Slab products;
    Slab locations;
    Slab resources;
    Slab operations;
    Slab demands;
    Slab skus;
  };
  Slabs slabs;

  // Deleting the scenario takes its objects out of the tables and forgets the network; the
  // objects stay with the network until its last owner (a NetworkHandle, an access) lets it go.
  // Planning reaches objects by address while it holds their network (a flow's SKU), so what a
  // network links must live as long as the network does. Call under an exclusive hold.
  void keep_objects();

 private:
  std::vector<std::shared_ptr<const void>> kept_objects_;
};

// The network whose lock is `home` and that owns the objects made under it, while anything
// keeps it; null for an object of no network, or once its network is gone. An object made while
// its network's lock was joined into another's is homed at the lock it was made under, so it
// names the network that lock was made for.
std::shared_ptr<Network> network_of(NetworkLock* home);

// A handle that keeps the object's network too: the object keeps answering after its scenario
// is deleted, as does everything its network holds that it reaches. Made from a handle, it
// looks the network up through the object's home; it otherwise reads as the handle.
template <class T>
class NetworkHandle {
 public:
  NetworkHandle() = default;
  NetworkHandle(Shared<T> object)  // NOLINT: every handle given out to a holder keeps its network
      : network_(object ? network_of(object->home()) : nullptr), object_(std::move(object)) {}

  const Shared<T>& object() const { return object_; }
  operator const Shared<T>&() const { return object_; }  // NOLINT: reads as the handle
  Locked<T>* operator->() const { return object_.get(); }
  Locked<T>& operator*() const { return *object_; }
  Locked<T>* get() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }

  const std::shared_ptr<Network>& network() const { return network_; }

 private:
  // The object is let go before its network.
  std::shared_ptr<Network> network_;
  Shared<T> object_;
};

// The network of the scenario id, or null when nothing was ever made under it.
std::shared_ptr<Network> find_network(std::string_view scenario_id);

// The network of the scenario id, made empty on first use.
std::shared_ptr<Network> network_for(std::string_view scenario_id);

// How an operation of the model uses a scenario's network.
enum class NetworkUse : uint8_t {
  Read,    // held shared; a scenario id without a network reads as empty
  Change,  // held exclusively; a scenario id without a network has nothing to change
  Add,     // held exclusively; the network is made on first use
};

// Scenario networks held for an operation of the model, each for its use. The holds are taken
// together (core/network_hold.h), and a network dropped or made while the access waited for it
// is looked up again.
//
// An operation that also touches objects it was handed (whose networks it knows by their
// homes) names their locks as `also`, taken together with the scenarios' networks. One that
// links objects of other networks into a scenario's names their locks as `linked`: they are
// taken with the scenario's network, all exclusively, and joined with it.
class NetworkAccess {
 public:
  using Wanted = std::initializer_list<std::pair<std::string_view, NetworkUse>>;

  NetworkAccess(std::string_view scenario_id, NetworkUse use);
  NetworkAccess(std::string_view scenario_id, NetworkUse use,
                std::initializer_list<NetworkLock*> linked)
      : NetworkAccess(scenario_id, use, std::span(linked.begin(), linked.size())) {}
  NetworkAccess(std::string_view scenario_id, NetworkUse use, std::span<NetworkLock* const> linked);
  explicit NetworkAccess(Wanted wanted, std::span<const HoldRequest> also = {},
                         Join join = Join::No);

  ~NetworkAccess();

  NetworkAccess(const NetworkAccess&) = delete;
  NetworkAccess& operator=(const NetworkAccess&) = delete;

  // The first network asked for; null when it does not exist.
  Network* operator->() const { return networks_.front(); }
  Network& operator*() const { return *networks_.front(); }
  explicit operator bool() const { return networks_.front() != nullptr; }
  // The network asked for in position `index`; null when it does not exist.
  Network* network(size_t index) const { return networks_[index]; }

 private:
  void take(Wanted wanted, std::span<const HoldRequest> also, Join join);

  boost::container::small_vector<Network*, 2> networks_;
  // Keeps the networks looked up alive; an access inside another on the same thread reuses the
  // outer one's network and hold, and keeps nothing.
  boost::container::small_vector<std::shared_ptr<Network>, 2> kept_;
  std::optional<NetworkHold> hold_;
  bool listed_ = false;
};

// What a dropped network leaves under its scenario id.
enum class Leftover { Products, Nothing };

// Forgets the scenario's network. With Leftover::Products its products stay under the id (in
// a network of their own, with their ids): a deleted scenario leaves its products behind.
void drop_network(std::string_view scenario_id, Leftover leftover);

}  // namespace supply
