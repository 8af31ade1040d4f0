#pragma once
// Network levels: each SKU's distance from the end of its scenario's network. An SKU that no
// operation consumes is at level 1; one consumed by an operation whose output is at level k is
// at k + 1, the deepest path deciding, up to 20. Levelling also links every SKU to the
// operations that consume it.

#include <string_view>

namespace supply::levelize {

// Adds each operation of the scenario to the consuming operations of the SKUs of its consume
// flow, then sets every SKU's level from scratch: 1 without consuming operations, otherwise one
// more than the highest positive level among the SKUs its consuming operations produce (an
// operation inside a multi-step process counts as producing the process's final product; only
// a single produce flow counts), 0 when there is none. A pass stops at an SKU whose level would
// pass 20. A network whose passes would never settle ends with "Reached Max Counter: 100001"
// on standard output, keeping the levels reached. An unknown scenario changes nothing.
void update_sku_levels_with_scenario(std::string_view scenario_id);

// Marks every SKU of "Base" without producing operations as most upstream. Marks are never
// cleared.
void mark_most_upstream_skus();

}  // namespace supply::levelize
