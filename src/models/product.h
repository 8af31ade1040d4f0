#pragma once
// A product: the part of an SKU name before "@". Products are kept per scenario and are never
// removed, not even when their scenario is deleted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.h"
#include "core/locked.h"

namespace supply {

struct Network;

struct Product {
  std::string id;
  std::string product_type;
  std::string uom;
  double weight = 0.0;
  std::string product_group;
  ProductId network_id;  // its row in the scenario's network

  // Get-or-create under the id; fatal "Product ID cannot be empty" for an empty id.
  static Shared<Product> new_with_scenario(std::string_view id, std::string_view scenario_id);
  // The same in a network the caller holds for writing, for an id known not to be empty.
  static Shared<Product> new_in_network(Network& network, std::string_view id);
  static Shared<Product> fetch_with_scenario(std::string_view id, std::string_view scenario_id);
  static std::vector<Shared<Product>> get_all_products_with_scenario(std::string_view scenario_id);
};

}  // namespace supply
