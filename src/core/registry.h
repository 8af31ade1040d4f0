#pragma once
// The registry pattern: a process-wide value (usually a map from scenario id to a map from
// key to shared handle) behind one lock. A registry is a function-local static, so it comes
// into being on first use, exactly once.
//
// A poisonable registry remembers that a fatal error escaped while its write lock (or its
// mutex) was held: from then on read() and write() answer nothing, and each model operation
// reacts to that in its own documented way. Registries of one kind may share a flag (a kind's
// tables in every scenario's network): a failure inside any of them poisons them all.

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/locked.h"

namespace supply {

enum class LockKind { Mutex, ReaderWriter };
enum class Poison { Never, OnFailure };

// Hash for maps keyed by text that can be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

template <class Value, LockKind Kind, Poison P = Poison::Never>
class Registry {
  using Mutex = std::conditional_t<Kind == LockKind::Mutex, std::mutex, std::shared_mutex>;
  using SharedLock = std::conditional_t<Kind == LockKind::Mutex, std::unique_lock<std::mutex>,
                                        std::shared_lock<std::shared_mutex>>;

  // Marks the registry poisoned when an exception unwinds through a guard that may poison.
  // A guard that may not (a reader of a reader-writer lock, a registry never poisoned) does
  // not ask for the count of exceptions in flight: the ask is a call into the runtime.
  class PoisonOnUnwind {
   public:
    PoisonOnUnwind(std::atomic<bool>& flag, bool armed)
        : flag_(flag),
          armed_(armed && P == Poison::OnFailure),
          exceptions_at_entry_(armed_ ? std::uncaught_exceptions() : 0) {}
    ~PoisonOnUnwind() {
      if (armed_ && std::uncaught_exceptions() > exceptions_at_entry_) flag_.store(true);
    }
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;

   private:
    std::atomic<bool>& flag_;
    bool armed_;
    int exceptions_at_entry_;
  };

 public:
  Registry() = default;
  // Poisoned through `shared_flag`, which outlives the registry and may be shared with others.
  explicit Registry(std::atomic<bool>& shared_flag) : poisoned_(&shared_flag) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Holds the lock for reading (the mutex for a Mutex registry). False when the registry is
  // poisoned: the caller must not touch the value then.
  class Reader {
   public:
    explicit Reader(Registry& owner)
        : lock_(owner.mutex_),
          poison_(*owner.poisoned_, Kind == LockKind::Mutex),
          value_(&owner.value_),
          usable_(!owner.poisoned_->load()) {}
    Reader(const Reader&) = delete;
    explicit operator bool() const { return usable_; }
    const Value& operator*() const { return *value_; }
    const Value* operator->() const { return value_; }

   private:
    SharedLock lock_;
    PoisonOnUnwind poison_;
    const Value* value_;
    bool usable_;
  };

  // Holds the lock for writing. False when the registry is poisoned.
  class Writer {
   public:
    explicit Writer(Registry& owner)
        : lock_(owner.mutex_),
          poison_(*owner.poisoned_, true),
          value_(&owner.value_),
          usable_(!owner.poisoned_->load()) {}
    Writer(const Writer&) = delete;
    explicit operator bool() const { return usable_; }
    Value& operator*() const { return *value_; }
    Value* operator->() const { return value_; }

   private:
    std::unique_lock<Mutex> lock_;
    PoisonOnUnwind poison_;
    Value* value_;
    bool usable_;
  };

  Reader read() { return Reader(*this); }
  Writer write() { return Writer(*this); }

  bool poisoned() const { return poisoned_->load(); }

 private:
  Mutex mutex_;
  std::atomic<bool> own_flag_{false};
  std::atomic<bool>* poisoned_ = &own_flag_;
  Value value_{};
};

// A per-scenario registry's value: scenario id -> key -> handle.
template <class T>
using ScenarioMap = TextMap<TextMap<Shared<T>>>;

// The handle under scenario and key, or null.
template <class T>
Shared<T> find_in(const ScenarioMap<T>& map, std::string_view scenario_id, std::string_view key) {
  const auto scenario = map.find(scenario_id);
  if (scenario == map.end()) return nullptr;
  const auto entry = scenario->second.find(key);
  return entry == scenario->second.end() ? nullptr : entry->second;
}

// Every handle of the scenario, in the map's (meaningless) order.
template <class T>
std::vector<Shared<T>> list_in(const ScenarioMap<T>& map, std::string_view scenario_id) {
  std::vector<Shared<T>> handles;
  const auto scenario = map.find(scenario_id);
  if (scenario == map.end()) return handles;
  handles.reserve(scenario->second.size());
  for (const auto& entry : scenario->second) handles.push_back(entry.second);
  return handles;
}

// The scenario's inner map, created empty when the scenario id is new.
template <class T>
TextMap<Shared<T>>& inner_map(ScenarioMap<T>& map, std::string_view scenario_id) {
  auto scenario = map.find(scenario_id);
  if (scenario == map.end())
    scenario = map.emplace(std::string(scenario_id), TextMap<Shared<T>>{}).first;
  return scenario->second;
}

}  // namespace supply
