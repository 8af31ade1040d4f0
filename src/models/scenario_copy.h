#pragma once
// The work of a scenario copy, kind by kind: the target's SKUs, resources, operations, demands
// and operation plans made from the source's.
//
// A kind the target holds nothing of (the usual case: a new scenario) is copied as rows: the
// target's row i is made from the source's row i and the rows are added in id order, so the
// target numbers and lists them exactly as the source does. A kind the target holds objects of
// already is copied by name, into each object's namesake, got or created. Either way the copy
// remembers, by source id, which target object each source row went to, and links (a flow's
// SKU, a load's resource, a demand's SKU, a plan's operation) are carried through that map;
// only a link to an object the source does not list is looked up by name.
//
// Each kind prints its count line and, when it has objects, its closing line; its objects are
// copied in about three batches run in parallel on the task pool (new rows and plans, which are
// made apart from each other, in finer ranges spread over every worker, with the batches'
// result). The calls must come in the
// copy's phase order: SKUs and resources, then operations and demands, then plans.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/locked.h"
#include "core/scenario_name.h"
#include "models/flow.h"
#include "models/operation.h"
#include "models/resource_flow.h"

namespace supply {

class CopyLines;
class Slab;
struct Demand;
struct Network;
struct Flow;
struct Resource;
struct ResourceFlow;
struct SKU;

class ScenarioCopy {
 public:
  ScenarioCopy(std::string source_id, std::string target_id);

  void copy_skus();
  void copy_resources();
  void copy_operations();
  void copy_demands();
  void copy_operation_plans();
  // Every SKU the target holds, those it held before the copy included, regenerates its top
  // producing operation.
  void regenerate_top_producing_operations() const;

  // A kind's source rows and the target's objects they were copied into, both by source id.
  // The source's rows are kept by its tables while the copy holds its network.
  template <class T>
  struct Copied {
    std::vector<Locked<T>*> source;
    // The target's objects, kept here; or, when they became the rows of the target's table by
    // id, read there (`rows`): nothing adds rows of a kind to the target once it is copied.
    std::vector<Shared<T>> target;
    const std::vector<Shared<T>>* rows = nullptr;
    std::shared_ptr<Network> rows_holder;  // the network whose table holds `rows`

    const std::vector<Shared<T>>& targets() const { return rows != nullptr ? *rows : target; }

    // The target's object copied from `linked` when that is one of the source rows, else null.
    // `id` is the id `linked` carries.
    const Shared<T>& target_of(const Locked<T>* linked, uint32_t id) const {
      if (id >= source.size() || source[id] != linked) return kNullHandle<T>;
      return targets()[id];
    }
  };

 private:
  // The target's SKU for the source's `linked` (null for none): its copy, or else the target's
  // namesake; null, with a warning, for none.
  Shared<SKU> target_sku(Locked<SKU>* linked, CopyLines& lines) const;
  Shared<Resource> target_resource(const Shared<Resource>& linked, CopyLines& lines) const;
  // New flows and groups are carved out of `slab`.
  Shared<Flow> rebuild_flow(const Shared<Flow>& flow, CopyLines& lines, Slab& slab) const;
  MaterialFlowVariant rebuild_material(const MaterialFlowVariant& variant, CopyLines& lines,
                                       Slab& slab) const;
  Shared<ResourceFlow> rebuild_load(const Shared<ResourceFlow>& flow, CopyLines& lines,
                                    Slab& slab) const;
  ResourceFlowVariant rebuild_loads(const ResourceFlowVariant& variant, CopyLines& lines,
                                    Slab& slab) const;
  // `new_row`: the id of the new row to make, or nothing to copy into the target's namesake.
  Shared<Operation> copy_operation(Locked<Operation>& source, std::optional<OperationId> new_row,
                                   CopyLines& lines, Slab& slab) const;
  Shared<Demand> copy_demand(Locked<Demand>& source, std::optional<DemandId> new_row,
                             CopyLines& lines, Slab& slab) const;
  // The target's operation copied from the source's row `id`; null, with a warning, for none.
  Shared<Operation> target_operation(uint32_t id, Locked<Operation>& source,
                                     CopyLines& lines) const;
  // Gives `target` a copy of each of the source's plans, numbered from `first_id` on. `runs`:
  // room to reuse; `slab`: where the plans are carved from.
  void copy_plans(Locked<Operation>& source, Locked<Operation>& target, uint64_t first_id,
                  std::vector<Operation::PlanRun>& runs, Slab& slab) const;

  std::string source_id_;
  std::string target_id_;
  // The target's id as its new objects record it, looked up once for them all.
  ScenarioName target_name_;
  mutable std::mutex producers_;
  Copied<SKU> skus_;
  Copied<Resource> resources_;
  Copied<Operation> operations_;
};

}  // namespace supply
