/*
 * Keeps the process-wide table from scenario id to scenario and answers lookups and listings from
 * it. The table is created on first use with "Base" already in it, so access has to go through
 * scenario_repository(). Callers get shared handles and lock a scenario only after the registry
 * lock is gone.
 */
#include "scenario.h"

#include "core/registry.h"

namespace supply {
namespace {

using ScenarioRegistry = Registry<TextMap<Shared<Scenario>>, LockKind::ReaderWriter>;

// Runs once, from the initializer in scenario_repository(). The write guard ends on return, before
// that first caller asks for its own lock.
ScenarioRegistry& make_scenario_repository() {
  static ScenarioRegistry registry;
  auto scenarios = registry.write();
  scenarios->emplace(std::string(kBaseScenario), make_shared_locked<Scenario>(Scenario{
                                                     .id = std::string(kBaseScenario),
                                                     .description = "Base Scenario",
                                                     .created = std::chrono::system_clock::now(),
                                                     .state = ScenarioState::Active,
                                                 }));
  return registry;
}

ScenarioRegistry& scenario_repository() {
  // Built once, holding "Base", whichever thread arrives first.
  static ScenarioRegistry& registry = make_scenario_repository();
  return registry;
}

}  // namespace

std::string_view to_string(ScenarioState state) {
  switch (state) {
    case ScenarioState::Draft:
      return "Draft";
    case ScenarioState::Active:
      return "Active";
    case ScenarioState::Inactive:
      return "Inactive";
    case ScenarioState::Archived:
      return "Archived";
  }
  // Reached only by a value outside the enumerators, which then reads as Draft.
  return "Draft";
}

// Null for an unknown id. The handle is copied before the read lock is released, so it stays valid
// whatever happens to the table.
Shared<Scenario> Scenario::fetch(std::string_view id) {
  auto scenarios = scenario_repository().read();
  auto found = scenarios->find(id);
  return found == scenarios->end() ? nullptr : found->second;
}

std::vector<std::string> Scenario::get_all_scenarios() {
  // Handles are copied out first: no scenario is locked under the registry lock, so a listing
  // cannot deadlock with a deletion that holds a scenario and takes the registry.
  std::vector<Shared<Scenario>> handles;
  {
    auto scenarios = scenario_repository().read();
    handles.reserve(scenarios->size());
    for (const auto& entry : *scenarios) handles.push_back(entry.second);
  }
  std::vector<std::string> lines;
  lines.reserve(handles.size());
  for (const auto& handle : handles) {
    auto scenario = handle->lock();
    lines.push_back("Scenario Id: " + scenario->id +
                    ", Parent Scenario Id: " + scenario->parent_id.value_or("None"));
  }
  return lines;
}

}  // namespace supply
