#pragma once
// A resource flow links an operation to a resource: each unit of operation quantity uses
// quantity_per units of the resource's capacity. An operation loads one resource, a group of
// resources used together, or none.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/locked.h"
#include "models/plan_records.h"

namespace supply {

struct Resource;

struct ResourceFlow {
  double quantity_per = 0.0;
  Shared<Resource> resource;
};

// Resources loaded together by one run.
struct SimultaneousResourceFlow {
  // In the order added; at most one per resource name when grown through add_flow. In slab
  // room, as a group of material flows.
  PlanRecords<Shared<ResourceFlow>> flows;

  // On a locked group. Appends the flow unless a member already loads a resource of the same
  // name: that member then takes the new quantity_per and the flow is dropped.
  void add_flow(const Shared<ResourceFlow>& flow);
};

// The resource side of an operation. Its members are defined where the flow types are
// complete, so holders need not include them.
class ResourceFlowVariant {
 public:
  enum class Kind : uint8_t { None = 0, SingleResource = 1, SimultaneousResource = 2 };

  ResourceFlowVariant();  // None
  ResourceFlowVariant(const ResourceFlowVariant&);
  ResourceFlowVariant(ResourceFlowVariant&&) noexcept;
  ResourceFlowVariant& operator=(const ResourceFlowVariant&);
  ResourceFlowVariant& operator=(ResourceFlowVariant&&) noexcept;
  ~ResourceFlowVariant();

  static ResourceFlowVariant make_single(Shared<ResourceFlow> flow);
  static ResourceFlowVariant make_simultaneous(Shared<SimultaneousResourceFlow> group);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_none() const { return kind() == Kind::None; }
  // The held handle, or null when the variant is of another kind.
  const Shared<ResourceFlow>& single() const {  // inline: asked on every capacity ask
    const auto* held = std::get_if<1>(std::addressof(value_));
    return held == nullptr ? kNullHandle<ResourceFlow> : *held;
  }
  const Shared<SimultaneousResourceFlow>& simultaneous() const;
  // Every resource flow loaded, in order: the single flow, or the group's members (the group
  // is locked briefly to copy them).
  std::vector<Shared<ResourceFlow>> flows() const;

 private:
  std::variant<std::monostate, Shared<ResourceFlow>, Shared<SimultaneousResourceFlow>> value_;
};

}  // namespace supply
