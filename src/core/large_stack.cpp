/*
 * Hands one job to a new pthread through a Job on the caller's stack, then blocks in pthread_join
 * until the thread ends, so the pointers in the Job stay valid and its failure can be read without
 * a lock.
 */
#include "core/large_stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/network_hold.h"

namespace supply::large_stack {
namespace {

struct Job {
  const std::function<void()>* work;
  // The work runs under the networks the waiting caller holds.
  const LentHolds* holds;
  std::exception_ptr failure;
};

void* run_job(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  try {
    const LentHolds::Borrow borrow(*job.holds);
    (*job.work)();
  } catch (...) {
    // An exception that left a thread's start function would end the process, so it is carried
    // back in the Job.
    job.failure = std::current_exception();
  }
  return nullptr;
}

[[noreturn]] void cannot_start(int error) {
  throw std::runtime_error("Cannot start a thread with a " + std::to_string(kStackBytes >> 20) +
                           " MiB stack: " + std::strerror(error));
}

}  // namespace

void run(const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes)) cannot_start(error);
  int error = pthread_attr_setstacksize(&attributes, kStackBytes);
  const LentHolds holds = LentHolds::of_this_thread();
  Job job{.work = &work, .holds = &holds, .failure = nullptr};
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, &run_job, &job);
  // The attributes are destroyed whether or not the thread started, and before the error is looked
  // at, because cannot_start throws.
  pthread_attr_destroy(&attributes);
  if (error != 0) cannot_start(error);
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace supply::large_stack
