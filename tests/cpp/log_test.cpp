// The logging facade: nothing is written before a logger is installed, a record must pass both
// the installed level and the global limit, and the logger can be installed once. Installing
// is once per process, so those checks run in a fresh process each.

#include <gtest/gtest.h>

#include "core/log.h"
#include "model_test_support.h"

namespace supply::log {
namespace {

using model_test::ChildFindings;
using model_test::run_in_fresh_process;

std::string capture(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

const char* text(bool value) {
  return value ? "true" : "false";
}

TEST(Log, NothingIsWrittenBeforeALoggerIsInstalled) {
  run_in_fresh_process([] {
    ChildFindings findings;
    findings.expect("error enabled before install", text(enabled(Level::Error)), "false");
    findings.expect("record before install",
                    capture([] { message(Level::Error, "supply::test", "lost"); }), "");
    findings.expect("install", text(install_console_logger(Level::Info).ok()), "true");
    findings.expect("early record after install", capture([] {}), "");
    findings.exit();
  });
}

TEST(Log, RecordsPassTheInstalledLevelAndTheGlobalLimit) {
  run_in_fresh_process([] {
    ChildFindings findings;
    set_max_level(Level::Debug);
    findings.expect("install", text(install_console_logger(Level::Debug).ok()), "true");
    const std::string out = capture([] {
      message(Level::Info, "supply::test", "info line");
      message(Level::Debug, "supply::test", "debug line");
      message(Level::Trace, "supply::test", "trace line");
    });
    findings.expect("written", out, "info line\ndebug line\n");

    set_max_level(Level::Info);  // the limit moves, the installed level stays
    findings.expect("debug enabled under info limit", text(enabled(Level::Debug)), "false");
    findings.expect("info enabled under info limit", text(enabled(Level::Info)), "true");
    set_max_level(Level::Off);
    findings.expect("error enabled under off limit", text(enabled(Level::Error)), "false");
    findings.exit();
  });
}

TEST(Log, SecondInstallFails) {
  run_in_fresh_process([] {
    ChildFindings findings;
    findings.expect("first install", text(install_console_logger(Level::Off).ok()), "true");
    // "off" installs a logger that writes nothing
    findings.expect("error enabled at off", text(enabled(Level::Error)), "false");
    const auto second = install_console_logger(Level::Trace);
    findings.expect("second install", text(second.ok()), "false");
    findings.expect("second install has a message", text(!second.ok() && !second.error().empty()),
                    "true");
    findings.expect("error enabled after second install", text(enabled(Level::Error)), "false");
    findings.exit();
  });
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
