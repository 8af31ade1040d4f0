#pragma once
// Why a planning service is asked: on behalf of a demand, a consume flow of an asking
// operation, an SKU asking its producer, or an alternate operation trying one of its
// operations. Only the flow's handle is ever read; for the others the kind is what matters.

#include <cstdint>
#include <memory>
#include <utility>

#include "core/locked.h"

namespace supply {

struct Demand;
struct Flow;
struct SKU;
struct AlternateOperation;

class Motivator {
 public:
  enum class Kind : uint8_t { Demand = 0, Flow = 1, SKU = 2, AlternateOperation = 3 };

  static Motivator demand(Shared<supply::Demand> demand) {
    return Motivator(Kind::Demand, std::move(demand));
  }
  static Motivator flow(Shared<supply::Flow> flow) {
    return Motivator(Kind::Flow, std::move(flow));
  }
  static Motivator sku(Shared<supply::SKU> sku) { return Motivator(Kind::SKU, std::move(sku)); }
  static Motivator alternate_operation(Shared<supply::AlternateOperation> alternate) {
    return Motivator(Kind::AlternateOperation, std::move(alternate));
  }

  Kind kind() const { return kind_; }

  // The held handle when the motivator is of that kind, null otherwise.
  Shared<supply::Demand> demand_handle() const { return handle_as<supply::Demand>(Kind::Demand); }
  Shared<supply::Flow> consume_flow() const { return handle_as<supply::Flow>(Kind::Flow); }
  Shared<supply::SKU> sku_handle() const { return handle_as<supply::SKU>(Kind::SKU); }
  Shared<supply::AlternateOperation> alternate_operation_handle() const {
    return handle_as<supply::AlternateOperation>(Kind::AlternateOperation);
  }

 private:
  // The handle is held type-erased, so that holders need none of the four types complete.
  Motivator(Kind kind, std::shared_ptr<const void> handle)
      : kind_(kind), handle_(std::move(handle)) {}

  template <class T>
  Shared<T> handle_as(Kind kind) const {
    if (kind_ != kind) return nullptr;
    return std::const_pointer_cast<Locked<T>>(std::static_pointer_cast<const Locked<T>>(handle_));
  }

  Kind kind_;
  std::shared_ptr<const void> handle_;
};

}  // namespace supply
