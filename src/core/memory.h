#pragma once
// The process's own memory figures, as the scenario copy reports them around its work, and
// giving freed memory back.

#include <string>
#include <string_view>

namespace supply::memory {

// The "VmRSS:" and "VmSize:" lines of /proc/self/status in file order, each trimmed and
// followed by a line feed; empty when the file cannot be read.
std::string get_memory_usage();

// The same selection from a status text given whole (the file's content).
std::string memory_lines_of(std::string_view status_text);

// Hands the memory that the allocator holds free back to the system.
void release_free_memory();

}  // namespace supply::memory
