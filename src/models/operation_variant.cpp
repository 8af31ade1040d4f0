/*
 * Holds a handle to one of three kinds of producer, or to none, in a strong and a weak form. The
 * make functions fix the kind, and each accessor yields the handle only for its own kind. A weak
 * variant is built from a strong one and remembers the kind; locking it gives back a strong
 * variant of that kind while the producer lives, so callers check for None before they use the
 * handle.
 */
#include "models/operation_variant.h"

#include <utility>

#include "models/alternate_operation.h"
#include "models/multi_step_process.h"
#include "models/operation.h"

namespace supply {

OperationVariant::OperationVariant() = default;
OperationVariant::OperationVariant(const OperationVariant&) = default;
// A moved-from variant keeps its kind, although its handle has been moved out.
OperationVariant::OperationVariant(OperationVariant&&) noexcept = default;
OperationVariant& OperationVariant::operator=(const OperationVariant&) = default;
OperationVariant& OperationVariant::operator=(OperationVariant&&) noexcept = default;
OperationVariant::~OperationVariant() = default;

OperationVariant OperationVariant::make_alternate(Shared<AlternateOperation> alternate) {
  OperationVariant variant;
  // The position must equal the number in Kind, since kind() casts the index: 1 reads back as
  // Alternate.
  variant.value_.emplace<1>(std::move(alternate));
  return variant;
}

OperationVariant OperationVariant::make_basic(Shared<Operation> operation) {
  OperationVariant variant;
  variant.value_.emplace<2>(std::move(operation));
  return variant;
}

OperationVariant OperationVariant::make_multi_step(Shared<MultiStepProcess> process) {
  OperationVariant variant;
  variant.value_.emplace<3>(std::move(process));
  return variant;
}

const Shared<AlternateOperation>& OperationVariant::alternate() const {
  const auto* held = std::get_if<1>(&value_);
  // The result is a reference, so the fallback for another kind is a named null handle; a
  // temporary would dangle.
  return held == nullptr ? kNullHandle<AlternateOperation> : *held;
}

const Shared<Operation>& OperationVariant::basic() const {
  const auto* held = std::get_if<2>(&value_);
  return held == nullptr ? kNullHandle<Operation> : *held;
}

const Shared<MultiStepProcess>& OperationVariant::multi_step() const {
  const auto* held = std::get_if<3>(&value_);
  return held == nullptr ? kNullHandle<MultiStepProcess> : *held;
}

WeakOperationVariant::WeakOperationVariant() = default;
WeakOperationVariant::WeakOperationVariant(const WeakOperationVariant&) = default;
WeakOperationVariant::WeakOperationVariant(WeakOperationVariant&&) noexcept = default;
WeakOperationVariant& WeakOperationVariant::operator=(const WeakOperationVariant&) = default;
WeakOperationVariant& WeakOperationVariant::operator=(WeakOperationVariant&&) noexcept = default;
WeakOperationVariant::~WeakOperationVariant() = default;

WeakOperationVariant::WeakOperationVariant(const OperationVariant& variant) {
  switch (variant.kind()) {
    case OperationVariant::Kind::None:
      break;
    case OperationVariant::Kind::Alternate:
      value_.emplace<1>(variant.alternate());
      break;
    case OperationVariant::Kind::Basic:
      value_.emplace<2>(variant.basic());
      break;
    case OperationVariant::Kind::MultiStep:
      value_.emplace<3>(variant.multi_step());
      break;
  }
}

OperationVariant WeakOperationVariant::lock() const {
  switch (value_.index()) {
    case 1:
      // The strong handle taken here keeps the producer alive until the new variant holds it; when
      // it has expired, control leaves the switch and None is returned.
      if (auto alternate = std::get<1>(value_).lock())
        return OperationVariant::make_alternate(alternate);
      break;
    case 2:
      if (auto operation = std::get<2>(value_).lock())
        return OperationVariant::make_basic(operation);
      break;
    case 3:
      if (auto process = std::get<3>(value_).lock())
        return OperationVariant::make_multi_step(process);
      break;
  }
  return {};
}

}  // namespace supply
