#pragma once
// A scenario: a named, independent copy of the network. It owns no objects directly; its
// network is whatever the other registries hold under its id. "Base" exists from the start.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/locked.h"
#include "core/result.h"

namespace supply {

enum class ScenarioState : uint8_t { Draft = 0, Active = 1, Inactive = 2, Archived = 3 };

std::string_view to_string(ScenarioState state);

inline constexpr std::string_view kBaseScenario = "Base";

struct Scenario;
// A scenario record belongs to no network: it keeps a mutex of its own.
template <>
inline constexpr bool kLocksItself<Scenario> = true;

struct Scenario {
  std::string id;
  std::string description;
  std::optional<std::string> parent_id;
  std::optional<std::string> cloned_from;
  std::chrono::system_clock::time_point created;
  ScenarioState state = ScenarioState::Draft;

  // Get-or-create. A registered id is returned unchanged (parent and description dropped);
  // a new Draft scenario is filled from its parent when that parent is registered.
  static Shared<Scenario> new_scenario(std::string_view id, std::optional<std::string> parent_id,
                                       std::string_view description);
  static Shared<Scenario> fetch(std::string_view id);
  // "Scenario Id: {}, Parent Scenario Id: {}" per registered scenario, "None" without parent.
  static std::vector<std::string> get_all_scenarios();

  // Copies the source's SKUs, resources, operations, demands and operation plans into the
  // target (held locked by the caller) on the task pool, printing progress lines to standard
  // output. Fails with "Scenario does not exist" when the target is no longer registered and
  // with "Source and target scenario are the same" for a copy into itself; a source that is
  // not registered copies nothing. A fatal error in a task reaches the caller after its phase.
  static Result<void> clone_scenario_from(Scenario& target, std::string_view source_id);

  // Removes the scenario's objects from every registry, breaking their links, and its entry;
  // products stay. Refuses no id. The caller holds the scenario locked.
  static void delete_scenario(Scenario& scenario);
};

}  // namespace supply
