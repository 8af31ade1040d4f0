#pragma once
// How deep the walks up a network may go. Planning recurses once per level and the upstream
// text tree grows with the square of the depth, so a deeper network is refused with
// NetworkTooDeep rather than risk the stack or the memory. Real networks are a few dozen
// levels deep.

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace supply {

// SKUs on one path upstream, the starting SKU counted.
inline constexpr size_t kMaxNetworkDepth = 10000;

class NetworkTooDeep : public std::runtime_error {
 public:
  // "The supply chain upstream of SKU '{sku_name}' is more than 10000 levels deep".
  explicit NetworkTooDeep(std::string_view sku_name);
  // "{context}: the supply chain upstream of SKU '{sku_name}' is more than 10000 levels deep".
  NetworkTooDeep(std::string_view context, std::string_view sku_name);
};

}  // namespace supply
