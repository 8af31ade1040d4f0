#pragma once
// The lock of a scenario's network: one reader-writer lock guards every object of the network.
// Planning holds it exclusively per demand; listings, reports and copies hold it shared. Code
// takes it through a NetworkHold (core/network_hold.h), never directly.
//
// Every model object keeps a counted reference to the lock of the network it was made in (its
// home), so an object that outlives its network (a Python wrapper still holds it) still names
// the lock that guards it.
//
// Networks whose objects get linked to each other (an operation of one scenario consuming an
// SKU of another) are guarded by one lock from then on: the lock of one is joined into the
// other's, and every holder resolves a lock to the lock it was joined into (its root) before
// taking it. So everything reachable from an object is guarded by its home's root.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/slab.h"
#include "core/writer_preferring_mutex.h"

namespace supply {

class NetworkLockRef;

class NetworkLock {
 public:
  NetworkLock(const NetworkLock&) = delete;
  NetworkLock& operator=(const NetworkLock&) = delete;

  static NetworkLockRef make();

  // The lock that guards this lock's objects: the end of the chain of joins.
  NetworkLock* root() {
    NetworkLock* lock = this;
    while (NetworkLock* next = lock->joined_into_.load(std::memory_order_acquire)) lock = next;
    return lock;
  }

  WriterPreferringMutex& mutex() { return mutex_; }

  // Where objects made in the network by the hundred (its plans) are carved out of, so that they
  // cost neither a heap allocation each nor the heap's overhead; they keep their memory after the
  // lock is gone (core/slab.h).
  SharedSlab& slab() { return slab_; }

  // Makes `survivor` guard this lock's objects. Both must be roots, held exclusively by the
  // caller, so nobody resolves either of them meanwhile.
  void join_into(NetworkLock& survivor);

  // The network the lock was made for, which owns the objects made under it; set once, before
  // the lock is shared. Null once that network is gone (or for a lock made for none). Joins do
  // not change it: an object's home names its own network.
  void set_owner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
  std::shared_ptr<void> owner() const { return owner_.lock(); }

 private:
  friend class NetworkLockRef;
  friend class NetworkHold;
  NetworkLock() = default;
  ~NetworkLock();

  void add_reference(uint32_t count = 1) {
    references_.fetch_add(count, std::memory_order_relaxed);
  }
  void drop_reference(uint32_t count = 1) {
    if (references_.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
  }

  WriterPreferringMutex mutex_;
  SharedSlab slab_;
  std::atomic<NetworkLock*> joined_into_{nullptr};  // counted
  std::weak_ptr<void> owner_;
  std::atomic<uint32_t> references_{0};
};

// A counted reference to a network lock; null for an object made outside every network.
class NetworkLockRef {
 public:
  NetworkLockRef() = default;
  explicit NetworkLockRef(NetworkLock* lock) : lock_(lock) {
    if (lock_) lock_->add_reference();
  }
  // Takes over a reference to `lock` counted already.
  static NetworkLockRef adopt(NetworkLock* lock) {
    NetworkLockRef adopted;
    adopted.lock_ = lock;
    return adopted;
  }
  NetworkLockRef(const NetworkLockRef& other) : NetworkLockRef(other.lock_) {}
  NetworkLockRef(NetworkLockRef&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  NetworkLockRef& operator=(NetworkLockRef other) noexcept {
    std::swap(lock_, other.lock_);
    return *this;
  }
  ~NetworkLockRef() {
    if (lock_) lock_->drop_reference();
  }

  NetworkLock* get() const { return lock_; }
  NetworkLock* operator->() const { return lock_; }
  explicit operator bool() const { return lock_ != nullptr; }

 private:
  NetworkLock* lock_ = nullptr;
};

}  // namespace supply
