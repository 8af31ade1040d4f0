#pragma once
// Why a planning service is asked: on behalf of a demand, a consume flow of an asking
// operation, an SKU asking its producer, or an alternate operation trying one of its
// operations. Only the flow's handle is ever read; for the others the kind is what matters.
//
// A motivator does not own what it names: it points at the asker's handle, which the asker
// keeps alive for the length of the ask. Handles that would die with the expression that names
// them are refused.

#include <cstdint>
#include <memory>

#include "core/locked.h"

namespace supply {

struct Demand;
struct Flow;
struct SKU;
struct AlternateOperation;

class Motivator {
 public:
  enum class Kind : uint8_t { Demand = 0, Flow = 1, SKU = 2, AlternateOperation = 3 };

  static Motivator demand(const Shared<supply::Demand>& demand) {
    return Motivator(Kind::Demand, std::addressof(demand));
  }
  static Motivator flow(const Shared<supply::Flow>& flow) {
    return Motivator(Kind::Flow, std::addressof(flow));
  }
  static Motivator sku(const Shared<supply::SKU>& sku) {
    return Motivator(Kind::SKU, std::addressof(sku));
  }
  static Motivator alternate_operation(const Shared<supply::AlternateOperation>& alternate) {
    return Motivator(Kind::AlternateOperation, std::addressof(alternate));
  }
  static Motivator demand(Shared<supply::Demand>&&) = delete;
  static Motivator flow(Shared<supply::Flow>&&) = delete;
  static Motivator sku(Shared<supply::SKU>&&) = delete;
  static Motivator alternate_operation(Shared<supply::AlternateOperation>&&) = delete;

  Kind kind() const { return kind_; }

  // The asker's handle when the motivator is of that kind, a null handle otherwise.
  const Shared<supply::Demand>& demand_handle() const {
    return handle_as<supply::Demand>(Kind::Demand);
  }
  const Shared<supply::Flow>& consume_flow() const { return handle_as<supply::Flow>(Kind::Flow); }
  const Shared<supply::SKU>& sku_handle() const { return handle_as<supply::SKU>(Kind::SKU); }
  const Shared<supply::AlternateOperation>& alternate_operation_handle() const {
    return handle_as<supply::AlternateOperation>(Kind::AlternateOperation);
  }

 private:
  // The handle is held type-erased, so that holders need none of the four types complete (for
  // the same reason its address is taken without looking for an operator&).
  Motivator(Kind kind, const void* handle) : kind_(kind), handle_(handle) {}

  template <class T>
  const Shared<T>& handle_as(Kind kind) const {
    if (kind_ != kind) return kNullHandle<T>;
    return *static_cast<const Shared<T>*>(handle_);
  }

  Kind kind_;
  const void* handle_;
};

}  // namespace supply
