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

namespace supply {

enum class ScenarioState : uint8_t { Draft = 0, Active = 1, Inactive = 2, Archived = 3 };

std::string_view to_string(ScenarioState state);

inline constexpr std::string_view kBaseScenario = "Base";

struct Scenario {
  std::string id;
  std::string description;
  std::optional<std::string> parent_id;
  std::optional<std::string> cloned_from;
  std::chrono::system_clock::time_point created;
  ScenarioState state = ScenarioState::Draft;

  static Shared<Scenario> fetch(std::string_view id);
  // "Scenario Id: {}, Parent Scenario Id: {}" per registered scenario, "None" without parent.
  static std::vector<std::string> get_all_scenarios();
};

}  // namespace supply
