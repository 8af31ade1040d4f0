#include "models/scenario.h"

#include <shared_mutex>
#include <utility>

#include "core/console.h"
#include "core/duration_text.h"
#include "core/memory.h"
#include "core/registry.h"
#include "models/demand.h"
#include "models/location.h"
#include "models/location_group.h"
#include "models/multi_step_process.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/pool.h"
#include "models/resource.h"
#include "models/scenario_copy.h"
#include "models/sku.h"

namespace supply {
namespace {

using ScenarioRegistry = Registry<TextMap<Shared<Scenario>>, LockKind::ReaderWriter>;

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

// Copies share this lock and deletion takes it alone, before any network: a copy finds its
// target registered and copies into it with no deletion in between, so nothing is copied into
// a scenario id no longer registered.
std::shared_mutex& scenario_structure_lock() {
  static std::shared_mutex lock;
  return lock;
}

using Clock = std::chrono::steady_clock;

std::string elapsed_since(Clock::time_point start) {
  return format_duration(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start));
}

// The memory text as a quoted literal, so its line feeds stay on the one printed line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

void say(const std::string& line) {
  console::write_stdout_line(line);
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
  return "Draft";
}

Shared<Scenario> Scenario::new_scenario(std::string_view id, std::optional<std::string> parent_id,
                                        std::string_view description) {
  if (Shared<Scenario> found = fetch(id)) return found;
  auto created = make_shared_locked<Scenario>(Scenario{
      .id = std::string(id),
      .description = std::string(description),
      .parent_id = parent_id,
      .created = std::chrono::system_clock::now(),
      .state = ScenarioState::Draft,
  });
  {
    auto scenarios = scenario_repository().write();
    // Another caller may have registered the id since the lookup: the first one stays and
    // nothing is copied into it a second time.
    auto [entry, inserted] = scenarios->try_emplace(std::string(id), created);
    if (!inserted) return entry->second;
  }
  if (parent_id && fetch(*parent_id)) {
    auto locked = created->lock();
    (void)clone_scenario_from(*locked, *parent_id);
  }
  return created;
}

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

Result<void> Scenario::clone_scenario_from(Scenario& target, std::string_view source_id) {
  std::shared_lock structure(scenario_structure_lock());
  if (!fetch(target.id)) return Error{"Scenario does not exist"};
  // Source and target objects would be the same objects: nothing to copy, and a copy would
  // double every plan of the scenario.
  if (source_id == target.id) return Error{"Source and target scenario are the same"};
  const std::string& t = target.id;
  const std::string s(source_id);
  // The source is read and the target written for the whole copy; the two are taken together,
  // so copies in opposite directions do not wait for each other crosswise. The pool's tasks
  // work under these holds.
  const NetworkAccess networks({{s, NetworkUse::Read}, {t, NetworkUse::Add}});

  say("Reached here Scenario exists: " + t);
  say("Total memory before cloning: " + quoted(memory::get_memory_usage()));

  ScenarioCopy copy(s, t);
  const auto start = Clock::now();
  pool::invoke([&] { copy.copy_skus(); }, [&] { copy.copy_resources(); });
  say("Reached here Cloned SKU and Resources into scenario: " + t);
  say("Time taken to clone SKU And Resources in parallel: " + elapsed_since(start));

  const auto second = Clock::now();
  pool::invoke([&] { copy.copy_operations(); }, [&] { copy.copy_demands(); });
  say("Reached here Cloned Operations and Demands into scenario: " + t);
  say("Time taken to clone Operations and Demands in parallel: " + elapsed_since(second));

  const auto third = Clock::now();
  pool::invoke([&] { copy.copy_operation_plans(); },
               [&] { copy.regenerate_top_producing_operations(); });
  say("Reached here Cloned Operation Plans and Generated Top Producing Operations for scenario: " +
      t);
  say("Time taken to clone Operation Plans and Generate Top Producing Operations: " +
      elapsed_since(third));

  say("Total time taken to clone scenario: " + t + " is " + elapsed_since(start));
  say("Total memory after cloning: " + quoted(memory::get_memory_usage()));
  target.cloned_from = s;
  return {};
}

void Scenario::delete_scenario(Scenario& scenario) {
  {
    std::unique_lock structure(scenario_structure_lock());
    const std::string& id = scenario.id;
    const NetworkAccess network(id, NetworkUse::Change);
    auto scenarios = scenario_repository().write();
    // Holders of the network keep its objects after the steps below take them out of the tables.
    if (network) network->keep_objects();
    SKU::clear_repository_for_scenario(id);
    Resource::clear_repository_for_scenario(id);
    Operation::clear_repository_for_scenario(id);
    Demand::clear_repository_for_scenario(id);
    MultiStepProcess::clear_repository_for_scenario(id);
    Location::clear_repository_for_scenario(id);
    LocationGroup::clear_repository();
    drop_network(id, Leftover::Products);
    scenarios->erase(id);
  }
  // A deleted scenario can free gigabytes, which the allocator would otherwise keep. Done
  // after the registries are released, as it takes a while on a large heap.
  memory::release_free_memory();
}

}  // namespace supply
