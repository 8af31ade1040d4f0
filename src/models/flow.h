#pragma once
// A material flow links an operation to an SKU: the operation either takes the SKU (consume)
// or delivers it (produce), quantity_per units per unit of operation quantity. The same Flow
// also books an SKU's on-hand receipts.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "core/locked.h"

namespace supply {

struct SKU;
struct SimultaneousFlow;

// A flow's link to its SKU. Weak: the SKU lists the operations whose flows point at it and owns
// its on-hand flow, so a strong link would make a cycle. The SKU's registry (and its demands)
// keep it alive. The SKU's address is kept beside the weak handle, so that planning reaches the
// SKU without taking a reference.
class SkuLink {
 public:
  SkuLink() = default;
  SkuLink(const Shared<SKU>& sku) : sku_(sku), address_(sku.get()) {}  // NOLINT: a handle links
  SkuLink(std::weak_ptr<Locked<SKU>> sku)                              // NOLINT: so does a weak one
      : sku_(std::move(sku)), address_(sku_.lock().get()) {}

  Shared<SKU> lock() const { return sku_.lock(); }
  bool expired() const { return sku_.expired(); }
  // The SKU while a handle keeps it, null once it is gone; takes no reference. For a caller
  // holding the flow's network, which keeps its SKUs.
  Locked<SKU>* peek() const { return sku_.expired() ? nullptr : address_; }

 private:
  std::weak_ptr<Locked<SKU>> sku_;
  Locked<SKU>* address_ = nullptr;
};

struct Flow {
  bool is_consume_flow = false;
  double quantity_per = 0.0;
  SkuLink sku;
};

// "consume" or "produce".
std::string_view direction_name(bool is_consume_flow);

// The material side of an operation: one flow, a group of flows used together, or nothing.
// Its members are defined where the flow types are complete, so holders need not include them.
class MaterialFlowVariant {
 public:
  enum class Kind : uint8_t { Single = 0, Simultaneous = 1, None = 2 };

  MaterialFlowVariant();  // None
  MaterialFlowVariant(const MaterialFlowVariant&);
  MaterialFlowVariant(MaterialFlowVariant&&) noexcept;
  MaterialFlowVariant& operator=(const MaterialFlowVariant&);
  MaterialFlowVariant& operator=(MaterialFlowVariant&&) noexcept;
  ~MaterialFlowVariant();

  static MaterialFlowVariant make_single(Shared<Flow> flow);
  static MaterialFlowVariant make_simultaneous(Shared<SimultaneousFlow> group);

  // Inline: asked on every material ask.
  Kind kind() const {
    switch (value_.index()) {
      case 1:
        return Kind::Single;
      case 2:
        return Kind::Simultaneous;
      default:
        return Kind::None;
    }
  }
  bool is_none() const { return kind() == Kind::None; }
  // The held handle, or null when the variant is of another kind.
  const Shared<Flow>& single() const {
    const auto* held = std::get_if<1>(std::addressof(value_));
    return held == nullptr ? kNullHandle<Flow> : *held;
  }
  const Shared<SimultaneousFlow>& simultaneous() const;

 private:
  std::variant<std::monostate, Shared<Flow>, Shared<SimultaneousFlow>> value_;
};

}  // namespace supply
