#pragma once
// Read-only views of the network upstream of SKUs, walked over the links between objects: an
// indented text tree of one SKU and the resources loaded upstream of a list of SKUs. Each
// object is locked only while its fields are copied, so a walk that meets an object again
// (co-products, cycles) never waits on a lock it holds.

#include <string>
#include <vector>

#include "core/date.h"
#include "core/locked.h"

namespace supply {
struct Resource;
struct SKU;
}  // namespace supply

namespace supply::upstream_traverse {

// The lines of the upstream tree of `sku`, its own lines indented by `level` spaces. Alternate
// periods that begin after `effective_date` are left out; an SKU met again on its own path
// ends its branch with a cycle line. Throws NetworkTooDeep when a path holds more than
// kMaxNetworkDepth SKUs.
std::vector<std::string> get_supply_chain(Shared<SKU> sku, unsigned level, Date effective_date);

// The resources loaded by every operation upstream of the SKUs, one per resource name, in the
// order first met. Each SKU is walked once, so cyclic networks end.
std::vector<Shared<Resource>> get_upstream_resources_for_skus(std::vector<Shared<SKU>> skus);

}  // namespace supply::upstream_traverse
