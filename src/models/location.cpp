#include "models/location.h"

#include "core/fatal_error.h"
#include "core/registry.h"

namespace supply {
namespace {

using LocationRegistry = Registry<ScenarioMap<Location>, LockKind::Mutex>;

LocationRegistry& location_repository() {
  static LocationRegistry registry;
  return registry;
}

}  // namespace

std::string_view to_string(LocationCategory category) {
  switch (category) {
    case LocationCategory::Customer:
      return "Customer";
    case LocationCategory::Vendor:
      return "Vendor";
    case LocationCategory::Internal:
      return "Internal";
  }
  return "Internal";
}

std::string Location::create_key(std::string_view id, LocationCategory category) {
  std::string key(id);
  if (category != LocationCategory::Internal) {
    key += '#';
    key += to_string(category);
  }
  return key;
}

Shared<Location> Location::new_with_category(std::string_view id, LocationCategory category,
                                             std::string_view scenario_id) {
  if (id.empty()) fatal(fatal_text::kLocationIdEmpty);
  std::string key = create_key(id, category);
  auto locations = location_repository().write();
  auto& inner = inner_map(*locations, scenario_id);
  if (auto found = inner.find(key); found != inner.end()) return found->second;
  auto location =
      make_shared_locked<Location>(Location{.id = std::string(id), .category = category});
  inner.emplace(std::move(key), location);
  return location;
}

Shared<Location> Location::fetch_with_scenario(std::string_view key, std::string_view scenario_id) {
  auto locations = location_repository().read();
  return find_in(*locations, scenario_id, key);
}

std::vector<Shared<Location>> Location::get_all_locations_with_scenario(
    std::string_view scenario_id) {
  auto locations = location_repository().read();
  return list_in(*locations, scenario_id);
}

void Location::clear_repository_for_scenario(std::string_view scenario_id) {
  auto locations = location_repository().write();
  if (auto scenario = locations->find(scenario_id); scenario != locations->end()) {
    scenario->second.clear();
  }
}

}  // namespace supply
