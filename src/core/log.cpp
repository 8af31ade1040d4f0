/*
 * Backs the facade with a single spdlog logger, published through an atomic pointer. A record
 * passes from write() to that logger and on to a sink, which formats it and hands the bytes to
 * console::write_stdout. The filtering happens earlier, in the two atomics that enabled() reads;
 * the logger itself lets every level through.
 */
#include "core/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "core/console.h"

namespace supply::log {

namespace detail {
// Starts wide open, so the installed level alone decides until set_max_level() lowers this. With a
// limit of Info (3) and an installed level of Debug (4), a Debug record fails 4 <= 3.
std::atomic<uint8_t> global_limit{static_cast<uint8_t>(Level::Trace)};
std::atomic<uint8_t> installed_level{static_cast<uint8_t>(Level::Off)};
}  // namespace detail

namespace {

// Sends formatted records through the process's one stdout writer.
class StdoutSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    console::write_stdout(std::string_view(formatted.data(), formatted.size()));
  }
  void flush_() override {}
};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Off:
      return spdlog::level::off;
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      return spdlog::level::trace;
  }
  return spdlog::level::off;
}

std::atomic<spdlog::logger*> installed_logger{nullptr};
std::mutex install_mutex;

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
  if (name == "off") return Level::Off;
  if (name == "error") return Level::Error;
  if (name == "warn") return Level::Warn;
  if (name == "info") return Level::Info;
  if (name == "debug") return Level::Debug;
  if (name == "trace") return Level::Trace;
  return std::nullopt;
}

void set_max_level(Level level) noexcept {
  detail::global_limit.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
}

Level max_level() noexcept {
  return static_cast<Level>(detail::global_limit.load());
}

Result<void> install_console_logger(Level level) {
  // The mutex makes the check and the store one step: of two concurrent first calls, one installs
  // and the other gets the error.
  std::lock_guard lock(install_mutex);
  if (installed_logger.load() != nullptr) {
    return Error{"a logger has already been installed in this process"};
  }
  auto sink = std::make_shared<StdoutSink>();
  sink->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
  // Kept for the life of the process: records may be written from any thread until exit.
  auto* logger = new spdlog::logger("console", std::move(sink));
  // A new spdlog logger starts at info, which would drop Debug and Trace records that enabled()
  // had let through.
  logger->set_level(spdlog::level::trace);
  installed_logger.store(logger);
  detail::installed_level.store(static_cast<uint8_t>(level));
  return {};
}

void write(Level level, std::string_view /*target*/, std::string_view message) {
  spdlog::logger* logger = installed_logger.load();
  // A caller that skips enabled() can get here before a logger is installed; its record is
  // dropped.
  if (logger == nullptr) return;
  logger->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace supply::log
