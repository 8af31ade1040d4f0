/*
 * Reads /proc/self/status whole and picks the memory lines out of its text in one pass; the
 * picking needs only the text, not the file.
 */
#include "core/memory.h"

#include <fstream>
#include <iterator>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace supply::memory {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string memory_lines_of(std::string_view status_text) {
  std::string lines;
  while (!status_text.empty()) {
    const size_t end = status_text.find('\n');
    std::string_view line = status_text.substr(0, end);
    // The last line may lack a line feed: find() then gives npos, substr() takes all that is left,
    // and the emptied text ends the loop.
    status_text = end == std::string_view::npos ? std::string_view{} : status_text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The prefix must open the line, so a line with blanks before it is passed over; trimming
    // comes after this test.
    if (line.starts_with("VmRSS:") || line.starts_with("VmSize:")) {
      lines += trimmed(line);
      lines += '\n';
    }
  }
  return lines;
}

std::string get_memory_usage() {
  std::ifstream file("/proc/self/status", std::ios::binary);
  if (!file) return {};
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return {};
  return memory_lines_of(content);
}

// Does nothing unless the C library is glibc, which provides malloc_trim.
void release_free_memory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace supply::memory
