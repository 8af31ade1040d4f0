#pragma once
// The logging facade. Nothing is written until a console logger is installed; a record is
// written when its level passes both the installed logger's level and the global limit.
// Call sites check enabled() (or use the helpers below) so that no message is formatted
// when it would be dropped.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace supply::log {

// From the most to the least restrictive filter; records use Error..Trace.
enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "off", "error", "warn", "info", "debug", "trace" (exact, lower case).
std::optional<Level> parse_level(std::string_view name);

namespace detail {
// The two filters, read inline by enabled(): it guards every booking and ask of planning,
// where a call for a check that almost always fails costs more than the check.
extern std::atomic<uint8_t> global_limit;
// The installed logger's level; Off until one is installed.
extern std::atomic<uint8_t> installed_level;
}  // namespace detail

// True when a record of this level would be written now.
inline bool enabled(Level level) noexcept {
  const auto value = static_cast<uint8_t>(level);
  return value != 0 && value <= detail::global_limit.load(std::memory_order_relaxed) &&
         value <= detail::installed_level.load(std::memory_order_relaxed);
}

// The global limit: records more detailed than it are not even formed.
void set_max_level(Level level) noexcept;
Level max_level() noexcept;

// Installs the process's one logger: a console appender named "console" writing each record's
// message and a line feed to standard output. Fails once a logger is installed.
Result<void> install_console_logger(Level level);

// Writes a record unconditionally (callers check enabled() first). `target` names the module
// that writes it, such as "supply::models::resource".
void write(Level level, std::string_view target, std::string_view message);

inline void message(Level level, std::string_view target, std::string_view text) {
  if (enabled(level)) write(level, target, text);
}

}  // namespace supply::log
