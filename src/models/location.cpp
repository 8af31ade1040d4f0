/*
 * Registers locations in a scenario's network under a key made from id and category, and fetches,
 * lists or clears them. Each scenario-level call takes a NetworkAccess first and the location
 * table's own lock second. Creation ends in the new_in_network overload that takes a ready key, so
 * the caller's hold on the network must last until it returns.
 */
#include "models/location.h"

#include "core/fatal_error.h"
#include "models/network.h"

namespace supply {

std::string_view to_string(LocationCategory category) {
  switch (category) {
    case LocationCategory::Customer:
      return "Customer";
    case LocationCategory::Vendor:
      return "Vendor";
    case LocationCategory::Internal:
      return "Internal";
  }
  // Reached when the value is none of the three enumerators.
  return "Internal";
}

std::string Location::create_key(std::string_view id, LocationCategory category) {
  std::string key;
  append_key(key, id, category);
  return key;
}

void Location::append_key(std::string& text, std::string_view id, LocationCategory category) {
  text += id;
  // For id "P1" a customer gets "P1#Customer" and an internal location plain "P1".
  if (category != LocationCategory::Internal) {
    text += '#';
    text += to_string(category);
  }
}

Shared<Location> Location::new_with_category(std::string_view id, LocationCategory category,
                                             std::string_view scenario_id) {
  // Checked before the access, because NetworkUse::Add would already make a network for the
  // scenario.
  if (id.empty()) fatal(fatal_text::kLocationIdEmpty);
  const NetworkAccess network(scenario_id, NetworkUse::Add);
  return new_in_network(*network, id, category);
}

Shared<Location> Location::new_in_network(Network& network, std::string_view id,
                                          LocationCategory category) {
  return new_in_network(network, id, category, create_key(id, category));
}

Shared<Location> Location::new_in_network(Network& network, std::string_view id,
                                          LocationCategory category, std::string_view key) {
  // Held until the return, so lookup and insertion are one step and the slab is carved under the
  // table's write lock.
  auto locations = network.locations.write();
  const auto make = [&](LocationId made) {
    // Filled in place: nobody else holds it yet.
    Shared<Location> location = make_shared_locked_in<Location>(&network.slabs.locations);
    auto fresh = location->lock();
    fresh->id = id;
    fresh->category = category;
    fresh->network_id = made;
    return location;
  };
  return locations->find_or_add(key, make).first;
}

Shared<Location> Location::fetch_with_scenario(std::string_view key, std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return nullptr;
  return network->locations.read()->find(key);
}

std::vector<Shared<Location>> Location::get_all_locations_with_scenario(
    std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return {};
  // The handles are copied out while the temporary table lock lasts; the vector does not follow
  // later additions.
  return network->locations.read()->rows();
}

void Location::clear_repository_for_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Change);
  if (!network) return;
  // The rows are released after the table's lock: a location freed here frees the locations
  // it links to, outside the lock.
  Table<Location, LocationId> cleared;
  // The write lock is a temporary that ends with this statement, before `cleared` is destroyed.
  std::swap(cleared, *network->locations.write());
}

}  // namespace supply
