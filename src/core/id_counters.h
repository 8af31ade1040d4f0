#pragma once
// Process-wide ids, each taken atomically from its own counter.

#include <cstdint>

namespace supply::ids {

// Operation plan ids start at 0.
int64_t next_operation_plan_id();
// The first of `count` consecutive operation plan ids, taken at once.
int64_t take_operation_plan_ids(int64_t count);
// Lot ids start at 1.
int64_t next_lot_id();
// Proposal group ids start at 1.
int64_t next_proposal_group_id();

}  // namespace supply::ids
