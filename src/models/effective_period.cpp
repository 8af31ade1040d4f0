#include "models/effective_period.h"

#include <algorithm>
#include <limits>

namespace supply {
namespace {

// The largest priority among the periods that lack a bound on one side, if any does.
template <class Lacks>
std::optional<int32_t> largest_priority_where(const std::vector<EffectivePeriod>& periods,
                                              Lacks lacks) {
  std::optional<int32_t> largest;
  for (const EffectivePeriod& period : periods) {
    if (lacks(period)) largest = largest ? std::max(*largest, period.priority) : period.priority;
  }
  return largest;
}

}  // namespace

std::vector<EffectivePeriod> normalise_effective_periods(
    const std::vector<EffectivePeriod>& periods) {
  std::vector<Date> bounds;
  for (const EffectivePeriod& period : periods) {
    if (period.from) bounds.push_back(*period.from);
    if (period.till) bounds.push_back(*period.till);
  }
  if (bounds.empty()) return periods;
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  std::vector<EffectivePeriod> intervals;
  if (auto priority =
          largest_priority_where(periods, [](const EffectivePeriod& p) { return !p.from; })) {
    intervals.push_back({std::nullopt, bounds.front(), *priority});
  }
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    const Date start = bounds[i];
    // A period starting on the boundary measures to its end; any other covering period counts
    // as reaching the end of time, so it loses to every bounded one that starts here.
    const EffectivePeriod* narrowest = nullptr;
    int64_t narrowest_span = std::numeric_limits<int64_t>::max();
    for (const EffectivePeriod& period : periods) {
      if (!period.contains(start)) continue;
      const Date end = (period.from == start && period.till) ? *period.till : Date::max();
      const int64_t span = start.days_until(end);
      if (narrowest == nullptr || span < narrowest_span) {
        narrowest = &period;
        narrowest_span = span;
      }
    }
    if (narrowest != nullptr) intervals.push_back({start, bounds[i + 1], narrowest->priority});
  }
  if (auto priority =
          largest_priority_where(periods, [](const EffectivePeriod& p) { return !p.till; })) {
    intervals.push_back({bounds.back(), std::nullopt, *priority});
  }
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const EffectivePeriod& a, const EffectivePeriod& b) {
                     // Absent (open start) sorts first.
                     return a.from < b.from;
                   });
  return intervals;
}

std::optional<Date> latest_effective_date_in(const std::vector<EffectivePeriod>& periods,
                                             Date date) {
  if (periods.empty()) return date;
  for (auto period = periods.rbegin(); period != periods.rend(); ++period) {
    if (period->till && date >= *period->till) return period->till->add_days(-1);
    if (!period->from || date >= *period->from) return date;
  }
  return std::nullopt;
}

}  // namespace supply
