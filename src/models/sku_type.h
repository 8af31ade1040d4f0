#pragma once
// How an SKU is planned.

#include <cstdint>
#include <string_view>

namespace supply {

// How an SKU is planned: `Optimal` selects the optimal SKU planning service.
enum class SKUType : uint8_t { Simple = 0, Optimal = 1, Unlimited = 2, Supply = 3 };

constexpr std::string_view to_string(SKUType type) {
  switch (type) {
    case SKUType::Simple:
      return "Simple";
    case SKUType::Optimal:
      return "Optimal";
    case SKUType::Unlimited:
      return "Unlimited";
    case SKUType::Supply:
      return "Supply";
  }
  return "Simple";
}

}  // namespace supply
