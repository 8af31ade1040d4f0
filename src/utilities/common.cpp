#include "utilities/common.h"

#include "models/demand.h"
#include "models/inventory_profile.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/scenario.h"
#include "models/sku.h"

namespace supply::common {

void reset_network_elements() {
  const NetworkAccess network(kBaseScenario, NetworkUse::Change);
  // Each pass lists its objects afresh, so the registry lock is never held while an object is.
  for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(kBaseScenario)) {
    sku->lock()->inventory_profile = InventoryProfile();
  }
  for (const Shared<Operation>& operation :
       Operation::get_all_operations_with_scenario(kBaseScenario)) {
    // Plans a caller still holds must keep their fields: they are released, not deleted.
    operation->lock()->operation_plans.clear();
  }
  for (const Shared<Resource>& resource :
       Resource::get_all_resources_with_scenario(kBaseScenario)) {
    auto locked = resource->lock();
    for (auto&& [start, bucket] : locked->capacities) {
      bucket.available_capacity = bucket.original_capacity;
    }
  }
  for (const Shared<Demand>& demand : Demand::get_all_demands_with_scenario(kBaseScenario)) {
    demand->lock()->demand_plans.clear();
  }
}

}  // namespace supply::common
