#pragma once
// An alternate operation groups operations that can each make the same thing; which of them to
// use on a date follows from their effectivity and priority. An SKU with several producers
// gets one, named like the SKU; it is registered nowhere.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/locked.h"

namespace supply {

struct Operation;

// The alternates effective from `from` (absent: open start) until before `till` (absent: open
// end), by ascending priority, then by name.
struct PeriodOperationPriority {
  std::optional<Date> from;
  std::optional<Date> till;
  std::vector<std::pair<Shared<Operation>, int32_t>> operation_priority;
};

struct AlternateOperation {
  std::string name;
  // In the order added, at most one per operation name.
  std::vector<Shared<Operation>> alternates;
  // Ordered by `from`, open start first; intervals where no alternate is effective are absent.
  std::vector<PeriodOperationPriority> period_effective_operation_map;
  bool generated_period_effective_operation_map = false;

  // On a locked alternate operation: rebuilds the period map from the alternates' current
  // effective periods (as they stand, normalised or not) and marks it generated.
  void generate_period_to_effective_operation_map();
};

}  // namespace supply
