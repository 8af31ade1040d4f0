/*
 * Asks glibc for the non-recursive writer-preferring kind, because its plain writer-preferring
 * kind still lets new readers pass a waiting writer.
 */
#include "core/writer_preferring_mutex.h"

namespace supply {

WriterPreferringMutex::WriterPreferringMutex() {
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&lock_, &attributes);
  pthread_rwlockattr_destroy(&attributes);
}

WriterPreferringMutex::~WriterPreferringMutex() {
  pthread_rwlock_destroy(&lock_);
}

}  // namespace supply
