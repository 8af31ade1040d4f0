#pragma once
// The logging facade. Nothing is written until a console logger is installed; a record is
// written when its level passes both the installed logger's level and the global limit.
// Call sites check enabled() (or use the helpers below) so that no message is formatted
// when it would be dropped.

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

// True when a record of this level would be written now.
bool enabled(Level level) noexcept;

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
