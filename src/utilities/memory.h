#pragma once
// The process's own memory figures, as the scenario copy reports them around its work.

#include <string>
#include <string_view>

namespace supply::memory {

// The "VmRSS:" and "VmSize:" lines of /proc/self/status in file order, each trimmed and
// followed by a line feed; empty when the file cannot be read.
std::string get_memory_usage();

// The same selection from a status text given whole (the file's content).
std::string memory_lines_of(std::string_view status_text);

}  // namespace supply::memory
