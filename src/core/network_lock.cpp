/*
 * A joined lock holds one counted reference to its survivor, from the join until its own
 * destruction.
 */
#include "core/network_lock.h"

namespace supply {

NetworkLockRef NetworkLock::make() {
  return NetworkLockRef(new NetworkLock());
}

NetworkLock::~NetworkLock() {
  if (NetworkLock* survivor = joined_into_.load(std::memory_order_relaxed)) {
    survivor->drop_reference();
  }
}

void NetworkLock::join_into(NetworkLock& survivor) {
  // Counted before the pointer is published, so the pointer never outlives its target.
  survivor.add_reference();
  joined_into_.store(&survivor, std::memory_order_release);
}

}  // namespace supply
