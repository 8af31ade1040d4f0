/*
 * Each call holds the scenario's network for as long as it works on its product table. Creation
 * ends in find_or_add, while lookups answer null or an empty list when there is no network to
 * read.
 */
#include "models/product.h"

#include "core/fatal_error.h"
#include "models/network.h"

namespace supply {

Shared<Product> Product::new_with_scenario(std::string_view id, std::string_view scenario_id) {
  if (id.empty()) fatal(fatal_text::kProductIdEmpty);
  const NetworkAccess network(scenario_id, NetworkUse::Add);
  return new_in_network(*network, id);
}

Shared<Product> Product::new_in_network(Network& network, std::string_view id) {
  // Held across both the lookup and the insertion, so callers racing on one id get the same
  // product.
  auto products = network.products.write();
  const auto make = [&](ProductId made) {
    return make_shared_locked_in<Product>(&network.slabs.products,
                                          Product{.id = std::string(id), .network_id = made});
  };
  return products->find_or_add(id, make).first;
}

Shared<Product> Product::fetch_with_scenario(std::string_view id, std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return nullptr;
  return network->products.read()->find(id);
}

std::vector<Shared<Product>> Product::get_all_products_with_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return {};
  return network->products.read()->rows();
}

}  // namespace supply
