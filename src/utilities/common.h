#pragma once
// Helpers over a whole scenario's network.

namespace supply::common {

// Returns "Base" to an unplanned state and keeps every object: empties each SKU's inventory
// profile (on-hand stock included), each operation's plan list and each demand's plan list,
// and sets every capacity bucket's available capacity back to its original capacity. The
// removed plans are neither unplanned nor deleted; on-hand receipts, the SKUs' own demand-plan
// lists and everything else stay. Holds "Base" for writing.
void reset_network_elements();

}  // namespace supply::common
