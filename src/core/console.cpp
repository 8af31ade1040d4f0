/*
 * Writes text straight to file descriptor 1 or 2, looping until all of it is out or an error other
 * than an interrupt ends it. One mutex serves both streams.
 */
#include "core/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace supply::console {
namespace {

std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

void write_all(int fd, std::string_view text) {
  std::lock_guard lock(output_mutex());
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // A closed stream drops the line; nothing else can be done with it.
    }
    // write may take only part of the text; the rest follows under the same lock.
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// Joins line and line feed beforehand, so one locked call writes both.
std::string with_newline(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  return text;
}

}  // namespace

void write_stdout(std::string_view text) {
  write_all(STDOUT_FILENO, text);
}
void write_stdout_line(std::string_view line) {
  write_all(STDOUT_FILENO, with_newline(line));
}
void write_stderr(std::string_view text) {
  write_all(STDERR_FILENO, text);
}
void write_stderr_line(std::string_view line) {
  write_all(STDERR_FILENO, with_newline(line));
}

}  // namespace supply::console
