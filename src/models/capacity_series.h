#pragma once
// A resource's capacity buckets by start date. Buckets set day after day, as most resources'
// are, are held as the first start date and the values, a bucket starting as many days after
// the first as its place; a series with a gap in it keeps every start date beside the values.
// It reads as a map from start date to bucket sorted by date: an iterator's entry is a pair of
// the start date and a reference to the bucket. A bucket's line utilization is held beside the
// buckets rather than in them: it is 1.0 for nearly every bucket and read by no planning, so the
// series keeps a column of them only once one bucket has another.

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "core/cold_optional.h"
#include "core/date.h"
#include "core/place_iterator.h"
#include "models/plan_records.h"

namespace supply {

struct CapacityBucketValue {
  double available_capacity = 0.0;  // lowered by bookings, raised when they are undone
  double original_capacity = 0.0;   // as set
};

// One bucket of a series: its start date and the bucket in place.
template <class Value>
struct CapacityBucketEntry {
  Date first;
  Value& second;
};

class CapacitySeries {
  template <class Value>
  class Iterator
      : public PlaceIterator<
            Iterator<Value>,
            std::conditional_t<std::is_const_v<Value>, const CapacitySeries, CapacitySeries>> {
    using Base = typename Iterator::PlaceIterator;

   public:
    using value_type = CapacityBucketEntry<Value>;
    using reference = CapacityBucketEntry<Value>;
    // What operator-> answers: the entry, by value, reached through it.
    struct pointer {
      reference entry;
      const reference* operator->() const { return &entry; }
    };

    Iterator() = default;
    using Base::Base;
    // A mutable iterator converts to a read-only one.
    template <class Other>
      requires(std::is_const_v<Value> && std::is_same_v<const Other, Value>)
    Iterator(const Iterator<Other>& other)  // NOLINT: converts as container iterators do
        : Base(other.owner(), other.place()) {}

    reference operator*() const {
      return {this->owner()->start_at(this->place()), this->owner()->values_[this->place()]};
    }
    pointer operator->() const { return {**this}; }
  };

 public:
  using iterator = Iterator<CapacityBucketValue>;
  using const_iterator = Iterator<const CapacityBucketValue>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  // Drops every bucket and keeps the room for the values.
  void clear();
  void reserve(size_t buckets) { values_.reserve(buckets); }
  // Replaces the buckets with those of `other`, the values in room of exactly their number
  // carved out of `slab`: a copy made by the thousand costs no heap allocation each.
  void assign(const CapacitySeries& other, Slab& slab) {
    if (this == &other) return;
    values_.assign(other.values_, slab);
    starts_ = other.starts_;
    utilizations_ = other.utilizations_;
    first_ = other.first_;
  }

  // The first bucket starting after the date.
  iterator upper_bound(Date date) { return {this, place_after(date)}; }
  const_iterator upper_bound(Date date) const { return {this, place_after(date)}; }
  // The first bucket starting on or after the date.
  iterator lower_bound(Date date) { return {this, place_from(date)}; }
  const_iterator lower_bound(Date date) const { return {this, place_from(date)}; }
  iterator find(Date date) { return {this, place_of(date)}; }
  const_iterator find(Date date) const { return {this, place_of(date)}; }
  // The bucket starting on the date; std::out_of_range without one.
  CapacityBucketValue& at(Date date);
  const CapacityBucketValue& at(Date date) const;

  // Sets the bucket starting on the date, a new one or in place of the one there, with its line
  // utilization.
  void insert_or_assign(Date date, const CapacityBucketValue& value,
                        double line_utilization = 1.0) {
    // The day after the last of a daily series, in room made beforehand: a series set day by day.
    if (!starts_ && !utilizations_ && is_plain(line_utilization) && !values_.empty() &&
        size() < values_.capacity() && days_after_first(date) == static_cast<int64_t>(size())) {
      values_.push_back(value);
      return;
    }
    insert_or_assign_elsewhere(date, value, line_utilization);
  }

  // The line utilization of the bucket at the iterator, which must be one of the series'.
  double line_utilization(const_iterator bucket) const {
    return utilizations_ ? (*utilizations_)[place_of(bucket)] : 1.0;
  }
  void set_line_utilization(const_iterator bucket, double line_utilization) {
    note_utilization(place_of(bucket), false, line_utilization);
  }

  // True while the buckets start on consecutive days (and when there are none).
  bool daily() const { return !starts_.has_value(); }

  // How many of the first `count` buckets there are up to the latest of them with at least
  // `least` available (NaN never has): 0 when none has. Walks the values only, so that a search
  // passes used-up buckets at a few instructions each.
  size_t count_to_last_with_available(size_t count, double least) const {
    const CapacityBucketValue* const values = values_.data();
    while (count > 0 && !(values[count - 1].available_capacity >= least)) --count;
    return count;
  }

 private:
  // A start of a daily series lies between the first and the last start set, so in range: made
  // from its day count without the range check of Date::add_days, which would also keep the
  // compiler from dropping a start that is never read.
  Date start_at(size_t place) const {
    if (starts_) return (*starts_)[place];
    return std::bit_cast<Date>(
        static_cast<int32_t>(first_.days_since_epoch() + static_cast<int64_t>(place)));
  }
  // Days from the first start to the date, for a daily series.
  int64_t days_after_first(Date date) const {
    return date.days_since_epoch() - first_.days_since_epoch();
  }
  size_t place_after(Date date) const {
    if (starts_) return place_after_in_starts(date);
    const int64_t days = days_after_first(date);
    if (days < 0) return 0;
    return static_cast<size_t>(std::min<int64_t>(days + 1, static_cast<int64_t>(size())));
  }
  size_t place_from(Date date) const {
    if (starts_) return place_from_in_starts(date);
    const int64_t days = days_after_first(date);
    if (days < 0) return 0;
    return static_cast<size_t>(std::min<int64_t>(days, static_cast<int64_t>(size())));
  }
  size_t place_after_in_starts(Date date) const;
  size_t place_from_in_starts(Date date) const;
  size_t place_of(Date date) const;
  void insert_or_assign_elsewhere(Date date, const CapacityBucketValue& value,
                                  double line_utilization);
  size_t place_of(const_iterator bucket) const { return static_cast<size_t>(bucket - begin()); }
  // 1.0 exactly: what a bucket without an entry in the column answers.
  static bool is_plain(double line_utilization) {
    return std::bit_cast<uint64_t>(line_utilization) == std::bit_cast<uint64_t>(1.0);
  }
  // Records the utilization of the bucket at `place`, which was just inserted there or had its
  // value replaced; makes the column, 1.0 for every other bucket, when the first is not plain.
  void note_utilization(size_t place, bool inserted, double line_utilization);
  // Writes out every start date: the series is no longer daily.
  void keep_starts();

  PlanRecords<CapacityBucketValue> values_;
  ColdOptional<std::vector<Date>> starts_;  // every start date, once there is a gap
  // Every bucket's line utilization, in bucket order, once one is not 1.0.
  ColdOptional<std::vector<double>> utilizations_;
  Date first_;  // the first start date of a daily series
};

static_assert(std::random_access_iterator<CapacitySeries::iterator>);
static_assert(std::random_access_iterator<CapacitySeries::const_iterator>);
static_assert(sizeof(Date) == sizeof(int32_t) && std::is_trivially_copyable_v<Date>);

}  // namespace supply
