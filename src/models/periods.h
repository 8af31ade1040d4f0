#pragma once
// PERIOD_INFO: the one table of planning periods of the process, shared by every scenario. It
// keeps insertion order and stores what it is given: no sorting, merging or validation. Its
// reader-writer lock is poisoned for good when a failure escapes a write section; each
// operation then answers as documented below.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/registry.h"
#include "core/result.h"

namespace supply::periods {

struct PeriodInfo {
  std::string period_id;
  Date start_date;
  Date end_date;  // as given; may precede start_date
};

using PeriodRegistry = Registry<std::vector<PeriodInfo>, LockKind::ReaderWriter, Poison::OnFailure>;

PeriodRegistry& period_registry();

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

// Appends one period. Poisoned: appends nothing and fails with kPoisonedLock.
Result<void> set_period_info(std::string_view period_id, Date start_date, Date end_date);

// A copy of the first period with exactly this id; nothing when none matches or when poisoned.
std::optional<PeriodInfo> get_period_info(std::string_view period_id);

// A copy of the table in insertion order. Poisoned: fails with kPoisonedLock.
Result<std::vector<PeriodInfo>> get_all_periods();

// The start of the period added last (not the latest start); Date::max() when the table is
// empty or poisoned.
Date get_last_period_start_date();

// Empties the table; does nothing when poisoned.
void clear_period_info();

// Replaces the whole table in one write hold, so no reader sees it half filled. Poisoned: leaves
// it as it is and fails with kPoisonedLock.
Result<void> replace_all_periods(std::vector<PeriodInfo> periods);

}  // namespace supply::periods
