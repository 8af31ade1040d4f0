#pragma once
// A reader-writer mutex that lets no writer starve: once a writer waits, readers that come
// later wait behind it, and a writer that leaves lets in the readers that waited for it before
// it takes the lock again. The C library's default (and so std::shared_mutex) lets new readers
// in while a writer waits, so readers that keep overlapping keep a writer out for good.
//
// Not recursive: a thread that holds it for reading must not ask for reading again while a
// writer may wait (network holds never take a lock twice).

#include <pthread.h>

namespace supply {

class WriterPreferringMutex {
 public:
  WriterPreferringMutex();
  ~WriterPreferringMutex();
  WriterPreferringMutex(const WriterPreferringMutex&) = delete;
  WriterPreferringMutex& operator=(const WriterPreferringMutex&) = delete;

  void lock() { pthread_rwlock_wrlock(&lock_); }
  bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

}  // namespace supply
