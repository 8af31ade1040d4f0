// The logging facade: nothing is written before a logger is installed, a record must pass both
// the installed level and the global limit, and the logger can be installed once. CTest runs
// each test in its own process, so every test starts without a logger.

#include <gtest/gtest.h>

#include "core/log.h"

namespace supply::log {
namespace {

std::string capture(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

TEST(Log, NothingIsWrittenBeforeALoggerIsInstalled) {
  EXPECT_FALSE(enabled(Level::Error));
  const std::string out = capture([] { message(Level::Error, "supply::test", "lost"); });
  EXPECT_EQ(out, "");
  ASSERT_TRUE(install_console_logger(Level::Info).ok());
  EXPECT_EQ(capture([] {}), "");  // the early record does not come back
}

TEST(Log, RecordsPassTheInstalledLevelAndTheGlobalLimit) {
  set_max_level(Level::Debug);
  ASSERT_TRUE(install_console_logger(Level::Debug).ok());
  const std::string out = capture([] {
    message(Level::Info, "supply::test", "info line");
    message(Level::Debug, "supply::test", "debug line");
    message(Level::Trace, "supply::test", "trace line");
  });
  EXPECT_EQ(out, "info line\ndebug line\n");

  set_max_level(Level::Info);  // the limit moves, the installed level stays
  EXPECT_FALSE(enabled(Level::Debug));
  EXPECT_TRUE(enabled(Level::Info));
  set_max_level(Level::Off);
  EXPECT_FALSE(enabled(Level::Error));
}

TEST(Log, SecondInstallFails) {
  ASSERT_TRUE(install_console_logger(Level::Off).ok());
  EXPECT_FALSE(enabled(Level::Error));  // "off" installs a logger that writes nothing
  const auto second = install_console_logger(Level::Trace);
  EXPECT_FALSE(second.ok());
  EXPECT_FALSE(second.error().empty());
  EXPECT_FALSE(enabled(Level::Error));
}

TEST(Log, ParseLevelTakesTheSixLowerCaseNames) {
  const std::pair<const char*, std::optional<Level>> cases[] = {
      {"off", Level::Off},    {"error", Level::Error},   {"warn", Level::Warn},
      {"info", Level::Info},  {"debug", Level::Debug},   {"trace", Level::Trace},
      {"INFO", std::nullopt}, {"warning", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_level(text), expected) << text;
}

}  // namespace
}  // namespace supply::log
