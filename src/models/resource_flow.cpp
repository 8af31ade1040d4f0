/*
 * Grows a group of flows that are loaded together, and wraps an operation's resource side as
 * nothing, one flow or such a group. Both hold handles, so a change to a flow shows wherever that
 * flow is shared.
 */
#include "models/resource_flow.h"

#include <string>
#include <utility>

#include "models/resource.h"

namespace supply {
namespace {

// A missing resource gives an empty name, so add_flow treats two flows without a resource as a
// match.
std::string resource_name(const Shared<Resource>& resource) {
  return resource == nullptr ? std::string() : resource->lock()->resource_name;
}

}  // namespace

void SimultaneousResourceFlow::add_flow(const Shared<ResourceFlow>& flow) {
  // A member passed again is already in place; locking it twice would deadlock.
  for (const Shared<ResourceFlow>& member : flows) {
    if (member == flow) return;
  }
  double quantity_per = 0.0;
  Shared<Resource> resource;
  {
    // The fields are copied out so that this lock is gone before resource_name locks the resource.
    auto added = flow->lock();
    quantity_per = added->quantity_per;
    resource = added->resource;
  }
  const std::string name = resource_name(resource);
  for (const Shared<ResourceFlow>& member : flows) {
    // One object at a time; a resource shared with the new flow matches by its handle.
    const Shared<Resource> member_resource = member->lock()->resource;
    if (member_resource != resource && resource_name(member_resource) != name) continue;
    // The quantity is replaced, not summed: 2 followed by 3 leaves 3.
    member->lock()->quantity_per = quantity_per;
    return;
  }
  flows.push_back(flow);
}

ResourceFlowVariant::ResourceFlowVariant() = default;
ResourceFlowVariant::ResourceFlowVariant(const ResourceFlowVariant&) = default;
ResourceFlowVariant::ResourceFlowVariant(ResourceFlowVariant&&) noexcept = default;
ResourceFlowVariant& ResourceFlowVariant::operator=(const ResourceFlowVariant&) = default;
ResourceFlowVariant& ResourceFlowVariant::operator=(ResourceFlowVariant&&) noexcept = default;
ResourceFlowVariant::~ResourceFlowVariant() = default;

ResourceFlowVariant ResourceFlowVariant::make_single(Shared<ResourceFlow> flow) {
  ResourceFlowVariant variant;
  // The index must agree with Kind, since kind() casts it: 1 is SingleResource and 2 is
  // SimultaneousResource.
  variant.value_.emplace<1>(std::move(flow));
  return variant;
}

ResourceFlowVariant ResourceFlowVariant::make_simultaneous(Shared<SimultaneousResourceFlow> group) {
  ResourceFlowVariant variant;
  variant.value_.emplace<2>(std::move(group));
  return variant;
}

const Shared<SimultaneousResourceFlow>& ResourceFlowVariant::simultaneous() const {
  const auto* held = std::get_if<2>(&value_);
  return held == nullptr ? kNullHandle<SimultaneousResourceFlow> : *held;
}

std::vector<Shared<ResourceFlow>> ResourceFlowVariant::flows() const {
  // A null handle falls through to the empty list, even though kind() still reports SingleResource
  // for it.
  if (auto flow = single()) return {std::move(flow)};
  if (auto group = simultaneous()) return group->lock()->flows;
  return {};
}

}  // namespace supply
