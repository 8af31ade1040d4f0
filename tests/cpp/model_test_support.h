#pragma once
// Helpers shared by the model tests: per-test scenario names, dates, captured output, fatal
// error texts, a tracing logger, and flows and loads made by hand.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "core/date.h"
#include "core/fatal_error.h"
#include "core/locked.h"
#include "core/log.h"
#include "models/flow.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/sku.h"
#include "test_logger.h"

namespace supply::model_test {

// "<file>.<suite>.<test>", so that every test works in a scenario of its own.
inline std::string test_scenario(std::string_view file) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(file) + "." + info->test_suite_name() + "." + info->name();
}

inline Date day(int year, unsigned month, unsigned d) {
  return *Date::from_ymd(year, month, d);
}
inline Date jan(unsigned d) {
  return day(2024, 1, d);
}

inline std::string capture_stdout(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

// The text of the fatal error that `body` raises, or "" when it returns normally.
inline std::string fatal_text_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const FatalError& error) {
    return error.message();
  }
  return "";
}

// The shared test logger, passing every record.
inline bool trace_logger() {
  return test_logger::use(log::Level::Trace);
}

inline Shared<Flow> make_flow(bool is_consume, double quantity_per, Shared<SKU> sku) {
  return make_shared_locked<Flow>(
      Flow{.is_consume_flow = is_consume, .quantity_per = quantity_per, .sku = std::move(sku)});
}

// The profile's entries as a map from date to change, for comparing with expected ones.
inline std::map<Date, double> as_map(InventoryProfile::Entries entries) {
  std::map<Date, double> map;
  for (const auto& [date, change] : entries) map.emplace(date, change);
  return map;
}

inline std::map<Date, double> profile_of(const Shared<SKU>& sku) {
  return as_map(sku->lock()->inventory_profile.profile());
}

inline Shared<ResourceFlow> make_load(double quantity_per, Shared<Resource> resource) {
  return make_shared_locked<ResourceFlow>(
      ResourceFlow{.quantity_per = quantity_per, .resource = std::move(resource)});
}

// Leaves a registry poisoned: a fatal error raised while its write lock is held.
template <class Registry>
void poison(Registry& registry) {
  try {
    auto writer = registry.write();
    fatal("failure inside the write lock");
  } catch (const FatalError&) {
  }
}

// Runs `checks` in a new process of this test binary (gtest's "threadsafe" death-test style
// starts the binary again for this one test), so process-wide state is as at start-up whatever
// ran before in this process. `checks` reports through ChildFindings and must not return.
inline void run_in_fresh_process(const std::function<void()>& checks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checks(), testing::ExitedWithCode(0), "");
}

// For checks run in a child process, where a poisoned registry stays poisoned for good:
// prints each finding that differs from the expected one, and exits with 0 only when there
// is none.
class ChildFindings {
 public:
  void expect(std::string_view what, std::string_view got, std::string_view expected) {
    if (got == expected) return;
    ++mismatches_;
    std::fprintf(stderr, "%.*s: got '%.*s', expected '%.*s'\n", int(what.size()), what.data(),
                 int(got.size()), got.data(), int(expected.size()), expected.data());
  }
  [[noreturn]] void exit() const {
    std::fflush(stderr);
    std::_Exit(mismatches_ == 0 ? 0 : 1);
  }

 private:
  int mismatches_ = 0;
};

}  // namespace supply::model_test
