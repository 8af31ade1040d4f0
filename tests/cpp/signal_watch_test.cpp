/*
 * Puts a counting handler on three stop signals, lets the watch take them over, then raises them
 * in this process and reads the outcome through wait. The counter tells who received a signal: it
 * stays at 0 while the watch is installed and moves once it is restored. Handlers belong to the
 * whole process, so the original ones are saved first and put back last.
 */
#include "web/signal_watch.h"

#include <csignal>

#include <gtest/gtest.h>

namespace supply::web {
namespace {

// A type that a signal handler may write and normal code may read.
volatile std::sig_atomic_t previous_calls = 0;
extern "C" void previous_handler(int) {
  previous_calls = previous_calls + 1;
}

using Handler = void (*)(int);

Handler handler_of(int signal_number) {
  // With a null new action, sigaction only reports the current one and changes nothing.
  struct sigaction current = {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

TEST(SignalWatchTest, StopSignalsAreRecordedAndPreviousHandlersComeBack) {
  const int signals[] = {SIGINT, SIGTERM, SIGQUIT};
  struct sigaction original[3] = {};
  struct sigaction previous = {};
  previous.sa_handler = &previous_handler;
  sigemptyset(&previous.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &previous, &original[i]);

  auto created = SignalWatch::create();
  ASSERT_TRUE(created.ok()) << created.error();
  SignalWatch& watch = *created.value();
  ASSERT_TRUE(watch.install().ok());
  for (int signal_number : signals) EXPECT_NE(handler_of(signal_number), &previous_handler);

  EXPECT_EQ(watch.wait(0), StopRequest::None);
  std::raise(SIGTERM);
  EXPECT_EQ(watch.wait(1000), StopRequest::Graceful);
  std::raise(SIGQUIT);
  EXPECT_EQ(watch.wait(1000), StopRequest::Immediate);
  std::raise(SIGTERM);  // a weaker request does not undo a stronger one
  EXPECT_EQ(watch.wait(0), StopRequest::Immediate);
  EXPECT_EQ(previous_calls, 0);

  watch.restore();
  for (int signal_number : signals) EXPECT_EQ(handler_of(signal_number), &previous_handler);
  std::raise(SIGINT);
  EXPECT_EQ(previous_calls, 1);

  // A new installation starts from no request.
  ASSERT_TRUE(watch.install().ok());
  EXPECT_EQ(watch.wait(0), StopRequest::None);
  std::raise(SIGINT);
  EXPECT_EQ(watch.wait(1000), StopRequest::Immediate);
  watch.restore();

  for (int i = 0; i < 3; ++i) sigaction(signals[i], &original[i], nullptr);
}

}  // namespace
}  // namespace supply::web
