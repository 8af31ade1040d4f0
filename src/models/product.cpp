#include "models/product.h"

#include "core/fatal_error.h"
#include "models/product_repository.h"

namespace supply {

ProductRepository& product_repository() {
  static ProductRepository registry;
  return registry;
}

Shared<Product> Product::new_with_scenario(std::string_view id, std::string_view scenario_id) {
  if (id.empty()) fatal(fatal_text::kProductIdEmpty);
  auto products = product_repository().write();
  auto& inner = inner_map(*products, scenario_id);
  if (auto found = inner.find(id); found != inner.end()) return found->second;
  auto product = make_shared_locked<Product>(Product{.id = std::string(id)});
  inner.emplace(std::string(id), product);
  return product;
}

Shared<Product> Product::fetch_with_scenario(std::string_view id, std::string_view scenario_id) {
  auto products = product_repository().read();
  return find_in(*products, scenario_id, id);
}

std::vector<Shared<Product>> Product::get_all_products_with_scenario(std::string_view scenario_id) {
  auto products = product_repository().read();
  return list_in(*products, scenario_id);
}

}  // namespace supply
