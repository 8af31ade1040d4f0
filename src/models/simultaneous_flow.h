#pragma once
// A group of material flows of one direction that an operation uses together: the members of
// a bill of material (consume) or co-products (produce).

#include <vector>

#include "core/locked.h"
#include "models/plan_records.h"

namespace supply {

struct Flow;

struct SimultaneousFlow {
  // In the order added; all of one direction. Two or three for most groups: in slab room
  // (models/plan_records.h).
  PlanRecords<Shared<Flow>> flows;

  // A group holding exactly these flows, in order and unchecked for repeated SKUs. Fatal
  // "All flows must be of the same type" when the directions differ.
  static Shared<SimultaneousFlow> create(std::vector<Shared<Flow>> flows);

  // On a locked group. Appends the flow unless its direction differs from the group's (logged,
  // dropped) or a member already moves an SKU of the same name (that member takes the new
  // quantity_per, the flow is dropped).
  void add_flow(const Shared<Flow>& flow);
};

}  // namespace supply
