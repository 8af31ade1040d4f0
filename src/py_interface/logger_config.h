#pragma once
// The process's logger installer, shared by set_log_level and the simulation.

#include "core/log.h"
#include "core/result.h"

namespace supply::logger_config {

// Sets the global level limit to `level` (also when the install then fails) and installs the
// console logger at that level; fails once a logger is installed.
Result<void> set_log_level(log::Level level);

}  // namespace supply::logger_config
