/*
 * Keeps the process's planning periods in one locked table: each function takes the reader or
 * writer hold, checks that it was granted, and works on the table only while holding it. Results
 * leave as copies, so callers need no lock afterwards.
 */
#include "models/periods.h"

#include <utility>

namespace supply::periods {

PeriodRegistry& period_registry() {
  // Constructed on the first call, once even when several threads arrive together.
  static PeriodRegistry registry;
  return registry;
}

Result<void> set_period_info(std::string_view period_id, Date start_date, Date end_date) {
  auto writer = period_registry().write();
  if (!writer) return Error{std::string(kPoisonedLock)};
  writer->push_back(PeriodInfo{std::string(period_id), start_date, end_date});
  return {};
}

std::optional<PeriodInfo> get_period_info(std::string_view period_id) {
  auto reader = period_registry().read();
  if (!reader) return std::nullopt;
  // Ids may repeat, since adding does not check them: the earliest added wins.
  for (const PeriodInfo& period : *reader) {
    if (period.period_id == period_id) return period;
  }
  return std::nullopt;
}

Result<std::vector<PeriodInfo>> get_all_periods() {
  auto reader = period_registry().read();
  if (!reader) return Error{std::string(kPoisonedLock)};
  return *reader;
}

Date get_last_period_start_date() {
  auto reader = period_registry().read();
  if (!reader || reader->empty()) return Date::max();
  return reader->back().start_date;
}

void clear_period_info() {
  auto writer = period_registry().write();
  if (!writer) return;
  writer->clear();
}

Result<void> replace_all_periods(std::vector<PeriodInfo> periods) {
  auto writer = period_registry().write();
  if (!writer) return Error{std::string(kPoisonedLock)};
  *writer = std::move(periods);
  return {};
}

}  // namespace supply::periods
