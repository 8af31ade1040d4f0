/*
 * Builds a MaterialFlowVariant by starting from the empty one and putting a handle at a fixed
 * position, which is what kind() later reads to tell the kinds apart.
 */
#include "models/flow.h"

#include <utility>

#include "models/simultaneous_flow.h"

namespace supply {

std::string_view direction_name(bool is_consume_flow) {
  return is_consume_flow ? "consume" : "produce";
}

MaterialFlowVariant::MaterialFlowVariant() = default;
MaterialFlowVariant::MaterialFlowVariant(const MaterialFlowVariant&) = default;
// The source keeps its kind but is left with a null handle, so a moved-from single flow still
// answers Single, not None.
MaterialFlowVariant::MaterialFlowVariant(MaterialFlowVariant&&) noexcept = default;
MaterialFlowVariant& MaterialFlowVariant::operator=(const MaterialFlowVariant&) = default;
MaterialFlowVariant& MaterialFlowVariant::operator=(MaterialFlowVariant&&) noexcept = default;
MaterialFlowVariant::~MaterialFlowVariant() = default;

MaterialFlowVariant MaterialFlowVariant::make_single(Shared<Flow> flow) {
  MaterialFlowVariant variant;
  // The index must match the cases in kind() and single(); a null flow still counts as Single.
  variant.value_.emplace<1>(std::move(flow));
  return variant;
}

MaterialFlowVariant MaterialFlowVariant::make_simultaneous(Shared<SimultaneousFlow> group) {
  MaterialFlowVariant variant;
  variant.value_.emplace<2>(std::move(group));
  return variant;
}

const Shared<SimultaneousFlow>& MaterialFlowVariant::simultaneous() const {
  const auto* held = std::get_if<2>(&value_);
  return held == nullptr ? kNullHandle<SimultaneousFlow> : *held;
}

}  // namespace supply
