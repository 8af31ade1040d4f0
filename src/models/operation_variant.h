#pragma once
// A reference to a producer of any kind: what an SKU's top producing operation and an
// operation's parent are. The planning engine picks its service by the kind.

#include <cstdint>
#include <memory>
#include <variant>

#include "core/locked.h"

namespace supply {

struct Operation;
struct AlternateOperation;
struct MultiStepProcess;

// Its members are defined where the operation types are complete, so holders need not include
// them.
class OperationVariant {
 public:
  enum class Kind : uint8_t { None = 0, Alternate = 1, Basic = 2, MultiStep = 3 };

  OperationVariant();  // None
  OperationVariant(const OperationVariant&);
  OperationVariant(OperationVariant&&) noexcept;
  OperationVariant& operator=(const OperationVariant&);
  OperationVariant& operator=(OperationVariant&&) noexcept;
  ~OperationVariant();

  static OperationVariant make_alternate(Shared<AlternateOperation> alternate);
  static OperationVariant make_basic(Shared<Operation> operation);
  static OperationVariant make_multi_step(Shared<MultiStepProcess> process);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_none() const { return kind() == Kind::None; }
  // The held handle, or null when the variant is of another kind.
  const Shared<AlternateOperation>& alternate() const;
  const Shared<Operation>& basic() const;
  const Shared<MultiStepProcess>& multi_step() const;

 private:
  std::variant<std::monostate, Shared<AlternateOperation>, Shared<Operation>,
               Shared<MultiStepProcess>>
      value_;
};

// An OperationVariant that does not keep its producer alive: for links back to a producer that
// lists the holder. lock() gives None once the producer is gone.
class WeakOperationVariant {
 public:
  WeakOperationVariant();                                 // None
  WeakOperationVariant(const OperationVariant& variant);  // NOLINT: converts like the handles
  WeakOperationVariant(const WeakOperationVariant&);
  WeakOperationVariant(WeakOperationVariant&&) noexcept;
  WeakOperationVariant& operator=(const WeakOperationVariant&);
  WeakOperationVariant& operator=(WeakOperationVariant&&) noexcept;
  ~WeakOperationVariant();

  OperationVariant lock() const;

 private:
  std::variant<std::monostate, std::weak_ptr<Locked<AlternateOperation>>,
               std::weak_ptr<Locked<Operation>>, std::weak_ptr<Locked<MultiStepProcess>>>
      value_;
};

}  // namespace supply
