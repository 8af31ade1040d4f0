#pragma once
// The replenishment settings of an SKU: which policy plans it and its order quantities.

#include <cstdint>
#include <limits>
#include <string_view>

namespace supply {

enum class ReplenishmentPolicy : uint8_t { MinMax = 0, Default = 1 };

constexpr std::string_view to_string(ReplenishmentPolicy policy) {
  return policy == ReplenishmentPolicy::MinMax ? "MinMax" : "Default";
}

struct ReplenishmentDriver {
  ReplenishmentPolicy replenishment_policy = ReplenishmentPolicy::Default;
  double fixed_order_quantity = 0.0;
  double min_threshold = 0.0;
  // Unbounded until a policy says otherwise.
  double max_order_quantity = std::numeric_limits<double>::max();
};

}  // namespace supply
