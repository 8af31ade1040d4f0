#pragma once
// Effectivity of an operation: periods in which it may be used, each with a priority (a lower
// number is preferred). An operation without periods is always effective.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/date.h"

namespace supply {

struct EffectivePeriod {
  std::optional<Date> from;  // first effective day; absent: open start
  std::optional<Date> till;  // first day no longer effective; absent: open end
  int32_t priority = 0;

  bool contains(Date date) const { return (!from || *from <= date) && (!till || date < *till); }

  friend bool operator==(const EffectivePeriod&, const EffectivePeriod&) = default;
};

// Cuts the periods at every boundary date into non-overlapping intervals, ordered by start
// (open start first). An inner interval takes the priority of the period that covers its start
// most narrowly; the open-start and open-end intervals take the largest priority among the
// periods open on that side. Periods open at both ends only are returned unchanged.
std::vector<EffectivePeriod> normalise_effective_periods(
    const std::vector<EffectivePeriod>& periods);

// The latest effective date on or before `date` among the periods, scanned from the last to
// the first; nothing when every period starts after it. No periods: the date itself.
std::optional<Date> latest_effective_date_in(const std::vector<EffectivePeriod>& periods,
                                             Date date);

}  // namespace supply
