#include "test_logger.h"

#include <gtest/gtest.h>

#include <atomic>

namespace supply::test_logger {
namespace {

std::atomic<bool> installed_here{false};

// Before each test: no record passes once a test has installed the shared logger, and the
// start-up limit holds otherwise.
class ResetBeforeEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    log::set_max_level(installed_here.load() ? log::Level::Off : log::Level::Trace);
  }
};

[[maybe_unused]] const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
  return true;
}();

}  // namespace

bool use(log::Level level) {
  if (!installed_here.load() && log::install_console_logger(log::Level::Trace).ok()) {
    installed_here.store(true);
  }
  log::set_max_level(log::Level::Trace);
  const bool passes_everything = log::enabled(log::Level::Trace);
  log::set_max_level(level);
  return passes_everything;
}

}  // namespace supply::test_logger
