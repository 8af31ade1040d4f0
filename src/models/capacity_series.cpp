/*
 * Finds and sets buckets in either of two layouts: a first date plus a day offset, or a sorted
 * vector of starts parallel to the values. Setting a date tries the daily layout first and writes
 * out the starts only when the date would leave a gap; lookups then search those starts. The
 * utilization column is updated after the values, because its length is taken from theirs.
 */
#include "models/capacity_series.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace supply {

void CapacitySeries::clear() {
  values_.clear();
  // Without starts the series counts as daily again, so the next bucket set may begin on any date.
  starts_.reset();
  utilizations_.reset();
  first_ = Date();
}

// Buckets with gaps between them are still mostly evenly spaced (a week, a month): the place the
// date would have among evenly spaced starts is tried first, and the search only runs when that
// guess is wrong.
size_t CapacitySeries::place_after_in_starts(Date date) const {
  const std::vector<Date>& starts = *starts_;
  const size_t count = starts.size();
  if (count == 0 || date < starts.front()) return 0;
  if (date >= starts.back()) return count;
  // front <= date < back, so there are at least two starts and the guess lies in [0, count - 2].
  const size_t guess =
      static_cast<size_t>(static_cast<uint64_t>(starts.front().days_until(date)) * (count - 1) /
                          static_cast<uint64_t>(starts.front().days_until(starts.back())));
  // With starts on days 0, 7, 14 and 28, day 20 guesses 20 * 3 / 28 = 2, which holds, so 3 is
  // returned; day 15 guesses 1, which fails, and the search finds 3.
  if (starts[guess] <= date && date < starts[guess + 1]) return guess + 1;
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), date) - starts.begin());
}

size_t CapacitySeries::place_from_in_starts(Date date) const {
  return static_cast<size_t>(std::lower_bound(starts_->begin(), starts_->end(), date) -
                             starts_->begin());
}

size_t CapacitySeries::place_of(Date date) const {
  const size_t place = place_from(date);
  // size() means not found, the same place as end(); it is checked first so that no start past the
  // last is read.
  return place < size() && start_at(place) == date ? place : size();
}

const CapacityBucketValue& CapacitySeries::at(Date date) const {
  const size_t place = place_of(date);
  if (place == size()) {
    throw std::out_of_range("CapacitySeries::at: no bucket starting on the date");
  }
  return values_[place];
}

CapacityBucketValue& CapacitySeries::at(Date date) {
  return const_cast<CapacityBucketValue&>(std::as_const(*this).at(date));
}

void CapacitySeries::insert_or_assign_elsewhere(Date date, const CapacityBucketValue& value,
                                                double line_utilization) {
  // With buckets on days 10 to 12, day 11 replaces place 1, day 13 is appended and day 9 goes in
  // front and becomes first_; day 8 or 15 would leave a gap and needs the starts.
  if (!starts_) {
    if (values_.empty()) {
      first_ = date;
      values_.push_back(value);
      note_utilization(0, true, line_utilization);
      return;
    }
    const int64_t days = days_after_first(date);
    const auto count = static_cast<int64_t>(size());
    if (days >= 0 && days < count) {
      values_[static_cast<size_t>(days)] = value;
      note_utilization(static_cast<size_t>(days), false, line_utilization);
      return;
    }
    if (days == count) {
      values_.push_back(value);
      note_utilization(size() - 1, true, line_utilization);
      return;
    }
    if (days == -1) {
      values_.insert(values_.begin(), value);
      first_ = date;
      note_utilization(0, true, line_utilization);
      return;
    }
    keep_starts();
  }
  const auto at = std::lower_bound(starts_->begin(), starts_->end(), date);
  const auto place = static_cast<size_t>(at - starts_->begin());
  if (at != starts_->end() && *at == date) {
    values_[place] = value;
    note_utilization(place, false, line_utilization);
    return;
  }
  // This insert invalidates `at`, so the values go by `place`, which keeps both vectors parallel.
  starts_->insert(at, date);
  values_.insert(values_.begin() + place, value);
  note_utilization(place, true, line_utilization);
}

void CapacitySeries::note_utilization(size_t place, bool inserted, double line_utilization) {
  if (!utilizations_) {
    // An absent column already answers 1.0 for this bucket.
    if (is_plain(line_utilization)) return;
    // The buckets other than this one.
    utilizations_.emplace(size() - (inserted ? 1 : 0), 1.0);
  }
  std::vector<double>& column = *utilizations_;
  if (inserted) {
    column.insert(column.begin() + static_cast<std::ptrdiff_t>(place), line_utilization);
  } else {
    column[place] = line_utilization;
  }
}

void CapacitySeries::keep_starts() {
  std::vector<Date> starts;
  // One extra, for the start that the caller inserts next.
  starts.reserve(size() + 1);
  for (size_t place = 0; place < size(); ++place) starts.push_back(start_at(place));
  starts_ = std::move(starts);
}

}  // namespace supply
