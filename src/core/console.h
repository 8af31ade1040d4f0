#pragma once
// Lines for a person go straight to the process's standard output (file descriptor 1), each
// written whole under one lock, so they never interleave with each other or sit in a buffer.

#include <string_view>

namespace supply::console {

// Writes the text as given.
void write_stdout(std::string_view text);
// Writes the text followed by a line feed.
void write_stdout_line(std::string_view line);
void write_stderr(std::string_view text);
void write_stderr_line(std::string_view line);

}  // namespace supply::console
