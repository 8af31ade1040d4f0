#pragma once
// Typed 32-bit ids of a network's rows. An id is the row's position in its kind's table and
// stays valid for the life of that network; ids of different kinds do not mix. A default id
// names no row (an object that was never added to a network).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace supply {

template <class Tag>
class Id {
 public:
  constexpr Id() = default;
  constexpr explicit Id(uint32_t index) : index_(index) {}

  constexpr uint32_t index() const { return index_; }
  constexpr bool valid() const { return index_ != kNone; }
  constexpr explicit operator bool() const { return valid(); }

  friend constexpr auto operator<=>(Id, Id) = default;

 private:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  uint32_t index_ = kNone;
};

using ProductId = Id<struct ProductTag>;
using LocationId = Id<struct LocationTag>;
using SkuId = Id<struct SkuTag>;
using OperationId = Id<struct OperationTag>;
using ResourceId = Id<struct ResourceTag>;
using DemandId = Id<struct DemandTag>;
using ProcessId = Id<struct ProcessTag>;

}  // namespace supply

template <class Tag>
struct std::hash<supply::Id<Tag>> {
  size_t operator()(supply::Id<Tag> id) const noexcept { return std::hash<uint32_t>{}(id.index()); }
};
