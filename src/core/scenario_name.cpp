#include "core/scenario_name.h"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace supply {

namespace {

struct Hash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct KeptNames {
  std::mutex mutex;
  // Nodes stay where they are as the set grows, so a kept copy never moves.
  std::unordered_set<std::string, Hash, std::equal_to<>> names;
};

KeptNames& kept_names() {
  // Never destroyed: objects destroyed at exit may still point into it.
  static KeptNames* const names = new KeptNames;
  return *names;
}

}  // namespace

const std::string& ScenarioName::kept(std::string_view text) {
  // Objects are made by the thousand for one scenario at a time: the last text found on this
  // thread answers most calls without the lock.
  thread_local const std::string* last = nullptr;
  if (last != nullptr && *last == text) return *last;
  KeptNames& kept = kept_names();
  const std::lock_guard<std::mutex> hold(kept.mutex);
  auto found = kept.names.find(text);
  if (found == kept.names.end()) found = kept.names.emplace(text).first;
  last = &*found;
  return *last;
}

const std::string& ScenarioName::kept_empty() {
  static const std::string& empty = kept("");
  return empty;
}

}  // namespace supply
