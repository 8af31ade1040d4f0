#include "models/alternate_operation.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <limits>
#include <string>

#include "models/effective_period.h"
#include "models/operation.h"

namespace supply {
namespace {

// What the map is built from, per alternate: its name and periods are read where they are,
// since nothing changes them while the map is built (the caller holds their network).
struct Snapshot {
  Shared<Operation> operation;
  const std::string& name;
  const std::vector<EffectivePeriod>& periods;
};

struct Candidate {
  const Snapshot* snapshot;
  int32_t priority;
};

// A group has a few alternates: their snapshots and candidates are kept in place.
using Snapshots = boost::container::small_vector<Snapshot, 4>;
using Candidates = boost::container::small_vector<Candidate, 4>;

// The smallest priority among the periods that pass the test, if any does.
template <class Test>
std::optional<int32_t> smallest_priority_where(const std::vector<EffectivePeriod>& periods,
                                               Test test) {
  std::optional<int32_t> smallest;
  for (const EffectivePeriod& period : periods) {
    if (test(period)) smallest = smallest ? std::min(*smallest, period.priority) : period.priority;
  }
  return smallest;
}

// Sorts the candidates in place.
std::vector<std::pair<Shared<Operation>, int32_t>> ranked(Candidates& candidates) {
  // Snapshots lie in alternate order, so ranking equals last by their place keeps the order
  // of a stable sort, without the buffer one takes.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    const int order = a.snapshot->name.compare(b.snapshot->name);  // byte order, a prefix first
    if (order != 0) return order < 0;
    return a.snapshot < b.snapshot;
  });
  std::vector<std::pair<Shared<Operation>, int32_t>> list;
  list.reserve(candidates.size());
  for (const Candidate& c : candidates) list.emplace_back(c.snapshot->operation, c.priority);
  return list;
}

}  // namespace

void AlternateOperation::generate_period_to_effective_operation_map() {
  Snapshots snapshots;
  snapshots.reserve(alternates.size());
  std::vector<Date> bounds;
  for (const Shared<Operation>& alternate : alternates) {
    auto operation = alternate->lock();
    snapshots.push_back({alternate, operation->name, operation->effective_periods});
    for (const EffectivePeriod& period : operation->effective_periods) {
      if (period.from) bounds.push_back(*period.from);
      if (period.till) bounds.push_back(*period.till);
    }
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  generated_period_effective_operation_map = true;

  if (bounds.empty()) {
    // Nothing is dated: every alternate applies everywhere; one without periods comes last.
    Candidates candidates;
    candidates.reserve(snapshots.size());
    for (const Snapshot& s : snapshots) {
      candidates.push_back({&s, s.periods.empty() ? std::numeric_limits<int32_t>::max()
                                                  : s.periods.front().priority});
    }
    if (candidates.empty()) return;
    // Put in place rather than copied out of an initializer list.
    period_effective_operation_map.clear();
    period_effective_operation_map.push_back(
        {std::nullopt, std::nullopt, ranked(candidates)});
    return;
  }

  std::vector<PeriodOperationPriority> map;
  auto add_entry = [&map](std::optional<Date> from, std::optional<Date> till,
                          Candidates& candidates) {
    if (candidates.empty()) return;
    map.push_back({from, till, ranked(candidates)});
  };

  // Open start: the priority of the alternate's first period, whichever period is open.
  Candidates open_start;
  for (const Snapshot& s : snapshots) {
    const bool has_open_start = std::any_of(s.periods.begin(), s.periods.end(),
                                            [](const EffectivePeriod& p) { return !p.from; });
    if (has_open_start) open_start.push_back({&s, s.periods.front().priority});
  }
  add_entry(std::nullopt, bounds.front(), open_start);

  // No boundary lies inside an inner interval, so a period covering its start covers all of it.
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    const Date start = bounds[i];
    Candidates inner;
    for (const Snapshot& s : snapshots) {
      if (auto priority = smallest_priority_where(
              s.periods, [start](const EffectivePeriod& p) { return p.contains(start); })) {
        inner.push_back({&s, *priority});
      }
    }
    add_entry(start, bounds[i + 1], inner);
  }

  Candidates open_end;
  for (const Snapshot& s : snapshots) {
    if (auto priority =
            smallest_priority_where(s.periods, [](const EffectivePeriod& p) { return !p.till; })) {
      open_end.push_back({&s, *priority});
    }
  }
  add_entry(bounds.back(), std::nullopt, open_end);

  period_effective_operation_map = std::move(map);
}

}  // namespace supply
