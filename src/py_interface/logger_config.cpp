/*
 * Sets the global level limit, then tries to install the console logger.
 */
#include "py_interface/logger_config.h"

namespace supply::logger_config {

Result<void> set_log_level(log::Level level) {
  log::set_max_level(level);
  return log::install_console_logger(level);
}

}  // namespace supply::logger_config
