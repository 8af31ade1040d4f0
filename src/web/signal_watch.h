#pragma once
// The signals that stop the HTTP service. While a watch is installed, SIGINT and SIGQUIT ask
// for an immediate stop and SIGTERM for a graceful one; the handlers only record the request
// and wake the waiting thread. Removing the watch puts the previous handlers back, so the
// signal that stopped the service never reaches Python as a pending KeyboardInterrupt.

#include <csignal>
#include <memory>

#include "core/result.h"

namespace supply::web {

enum class StopRequest { None = 0, Graceful = 1, Immediate = 2 };

class SignalWatch {
 public:
  // Makes the wake-up descriptor; installs nothing yet.
  static Result<std::unique_ptr<SignalWatch>> create();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Saves the current handlers of the three signals and installs the watch's own.
  Result<void> install();
  // Puts the saved handlers back; harmless when nothing is installed.
  void restore();

  // Waits up to timeout_ms (-1: without limit) for a signal and returns the strongest stop
  // asked for so far.
  StopRequest wait(int timeout_ms);

  // Blocks the three signals in the calling thread while it lives, so that threads started
  // meanwhile inherit the block and never run the handlers themselves.
  class BlockInThisThread {
   public:
    BlockInThisThread();
    ~BlockInThisThread();
    BlockInThisThread(const BlockInThisThread&) = delete;

   private:
    sigset_t previous_;
  };

 private:
  explicit SignalWatch(int wake_fd) : wake_fd_(wake_fd) {}

  int wake_fd_;
  bool installed_ = false;
  struct sigaction previous_[3] = {};
};

}  // namespace supply::web
