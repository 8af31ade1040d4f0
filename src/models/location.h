#pragma once
// A location: an internal site, a customer or a vendor. It is registered under its key: the id
// itself for an internal location, the id, "#" and the kind's name for the other two. The key
// is also the part of an SKU name after "@".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cold_optional.h"
#include "core/date.h"
#include "core/ids.h"
#include "core/locked.h"

namespace supply {

struct Network;

enum class LocationCategory : uint8_t { Customer = 0, Vendor = 1, Internal = 2 };

std::string_view to_string(LocationCategory category);

struct LocationCostPeriod {
  Date start_date;
  float unit_cost = 0.0f;
};

// Dated unit costs; periods stay in the order added until the first lookup sorts them.
struct LocationCostStructure {
  bool is_sorted = false;
  std::vector<LocationCostPeriod> periods;
};

struct Location {
  std::string id;
  // Lanes between locations; most locations have none.
  ColdVector<Shared<Location>> producing_locations;
  ColdVector<Shared<Location>> consuming_locations;
  ColdOptional<LocationCostStructure> cost;
  LocationCategory category = LocationCategory::Internal;
  LocationId network_id;  // its row in the scenario's network

  static std::string create_key(std::string_view id, LocationCategory category);
  // Appends the key of id and category to `text`.
  static void append_key(std::string& text, std::string_view id, LocationCategory category);

  // Get-or-create under the key of id and category; the category of an existing location is
  // left as it is. Fatal "Location ID cannot be empty" for an empty id.
  static Shared<Location> new_with_category(std::string_view id, LocationCategory category,
                                            std::string_view scenario_id);
  // The same in a network the caller holds for writing, for an id known not to be empty.
  static Shared<Location> new_in_network(Network& network, std::string_view id,
                                         LocationCategory category);
  // The same for a caller that has the key, create_key(id, category), at hand.
  static Shared<Location> new_in_network(Network& network, std::string_view id,
                                         LocationCategory category, std::string_view key);
  static Shared<Location> fetch_with_scenario(std::string_view key, std::string_view scenario_id);
  static std::vector<Shared<Location>> get_all_locations_with_scenario(
      std::string_view scenario_id);
  static void clear_repository_for_scenario(std::string_view scenario_id);

  void set_cost_structure(std::optional<LocationCostStructure> structure) {
    cost = std::move(structure);
  }
};

}  // namespace supply
