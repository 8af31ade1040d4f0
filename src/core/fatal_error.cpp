/*
 * Prints the message with a prefix, then throws a FatalError holding it without.
 */
#include "core/fatal_error.h"

#include "core/console.h"

namespace supply {

void fatal(std::string_view message) {
  std::string line = "fatal error: ";
  line += message;
  console::write_stderr_line(line);
  throw FatalError(std::string(message));
}

}  // namespace supply
