/*
 * Turns SIGINT, SIGTERM and SIGQUIT into a stop request that a normal thread can wait for. The
 * handler records the request in an atomic and writes to an eventfd, which wakes the poll in
 * wait(). Both are reached through process-wide variables, so one watch at a time can be
 * installed. install() saves the previous handlers and restore() puts them back.
 */
#include "web/signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace supply::web {
namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGQUIT};

// Shared with the signal handler: lock-free atomics only.
std::atomic<int> wake_descriptor{-1};
std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int signal_number) {
  // The write below may change errno under the code that was interrupted.
  const int saved_errno = errno;
  const int asked = signal_number == SIGTERM ? static_cast<int>(StopRequest::Graceful)
                                             : static_cast<int>(StopRequest::Immediate);
  int current = stop_requested.load();
  // The request only ever rises: a SIGTERM after a SIGINT leaves it at Immediate. This relies on
  // the numeric order of the StopRequest values.
  while (current < asked && !stop_requested.compare_exchange_weak(current, asked)) {
  }
  const int fd = wake_descriptor.load();
  if (fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
  }
  errno = saved_errno;
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kSignals) sigaddset(&set, signal_number);
  return set;
}

std::string system_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace

Result<std::unique_ptr<SignalWatch>> SignalWatch::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Error{system_error_text(errno)};
  return std::unique_ptr<SignalWatch>(new SignalWatch(fd));
}

SignalWatch::~SignalWatch() {
  restore();
  ::close(wake_fd_);
}

Result<void> SignalWatch::install() {
  stop_requested.store(0);
  // Published before the handlers go in, so the first signal can already wake the waiter.
  wake_descriptor.store(wake_fd_);
  struct sigaction action = {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kSignals[i], &action, &previous_[i]) != 0) {
      const int error = errno;
      // Puts back the handlers replaced so far, so a failed install changes nothing.
      for (int k = 0; k < i; ++k) ::sigaction(kSignals[k], &previous_[k], nullptr);
      wake_descriptor.store(-1);
      return Error{system_error_text(error)};
    }
  }
  installed_ = true;
  return {};
}

void SignalWatch::restore() {
  if (!installed_) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  installed_ = false;
  // Cleared after the handlers are back, and before the destructor closes the descriptor.
  wake_descriptor.store(-1);
}

StopRequest SignalWatch::wait(int timeout_ms) {
  const auto asked = [] { return static_cast<StopRequest>(stop_requested.load()); };
  if (asked() != StopRequest::Immediate) {
    pollfd descriptor{wake_fd_, POLLIN, 0};
    // poll is not resumed by SA_RESTART, so a signal may end it with EINTR. That result and a
    // timeout both fall through to the recorded request, which can still be None; callers loop.
    const int ready = ::poll(&descriptor, 1, timeout_ms);
    if (ready > 0) {
      uint64_t count = 0;
      // Resets the eventfd's counter; otherwise the next wait would return at once instead of
      // sleeping.
      [[maybe_unused]] const ssize_t read = ::read(wake_fd_, &count, sizeof count);
    }
  }
  return asked();
}

SignalWatch::BlockInThisThread::BlockInThisThread() {
  const sigset_t set = stop_signal_set();
  // New threads inherit this mask. The old mask is saved, so signals the caller had already
  // blocked stay blocked afterwards.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalWatch::BlockInThisThread::~BlockInThisThread() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace supply::web
