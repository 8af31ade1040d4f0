/*
 * Hands out ids with fetch_add, which returns the count from before the addition: at 5, taking 3
 * returns 5, reserves 5 to 7 and leaves 8 for the next caller.
 */
#include "core/id_counters.h"

#include <atomic>

namespace supply::ids {
namespace {
std::atomic<int64_t> operation_plan_counter{0};
std::atomic<int64_t> lot_counter{1};
std::atomic<int64_t> proposal_group_counter{1};
}  // namespace

int64_t next_operation_plan_id() {
  return operation_plan_counter.fetch_add(1);
}
int64_t take_operation_plan_ids(int64_t count) {
  return operation_plan_counter.fetch_add(count);
}
int64_t next_lot_id() {
  return lot_counter.fetch_add(1);
}
int64_t next_proposal_group_id() {
  return proposal_group_counter.fetch_add(1);
}

}  // namespace supply::ids
