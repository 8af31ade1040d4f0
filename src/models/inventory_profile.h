#pragma once
// The time-phased stock record of one SKU: a signed change of stock per date. The running
// total up to a date is the stock on hand at the end of that date. Always used under the
// SKU's lock; it has no lock of its own. Queries refresh a cached index, so reads need that
// lock as much as changes do.

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/date.h"

namespace supply {

class InventoryProfile {
 public:
  // Books a change; a change of at most 1e-6 in magnitude is ignored. Answers the date's
  // entry as it was before (none: the date had no entry).
  std::optional<double> add_inventory(Date date, double quantity);
  // Sets the change booked on the date exactly, or removes the date's entry when none is
  // given: puts back an entry as it was before later bookings.
  void restore_entry(Date date, std::optional<double> change);

  // The largest quantity that can be taken at the date without the running total at the date
  // or at any later date going below zero; never negative.
  double get_available_inventory(Date date) const;

  // The first date after `date` at which the running total falls below -1e-6, with that total.
  std::optional<std::pair<Date, double>> next_shortage_date(Date date) const;

  // Stock held times days over [from, to).
  double days_of_inventory_from_to(Date from, Date to) const;

  // Writes the profile as a table to the log at info level.
  void print_inventory_profile() const;

  // The running total at the end of the date: the sum of all changes dated on or before it,
  // added in date order from 0.0.
  double running_total(Date date) const;

  // The changes in ascending date order.
  const std::map<Date, double>& profile() const { return profile_; }
  void clear();

 private:
  // Keeps the index below in step with the map entry of the date, just changed to `change`;
  // `inserted`: the entry is new.
  void index_changed_entry(Date date, double change, bool inserted);
  // Brings the index below up to date with the map.
  void refresh() const;
  // The helpers below read a fresh index. Number of entries dated on or before the date:
  size_t count_through(Date date) const;
  // Running total after the first `count` entries.
  double running_total_at(size_t count) const;
  // Smallest running total from entry `first` on; NaN when there is none.
  double smallest_total_from(size_t first) const;
  // Index of the first entry from `first` on whose running total is short.
  std::optional<size_t> first_short_from(size_t first) const;

  std::map<Date, double> profile_;

  // Query index, derived from profile_ and rebuilt lazily from the first changed position
  // onward. The running totals are the leaves of a min-tree, summed in date order exactly as
  // a walk over the map would, so cached answers equal walked ones bit for bit.
  //
  // dates_ and changes_ mirror the first `mirrored_` map entries; leaves [0, summed_) hold the
  // running totals after each of those entries; inner node p holds the smallest non-NaN
  // total of its leaves (the first one on ties), NaN when it has none.
  mutable std::vector<Date> dates_;
  mutable std::vector<double> changes_;
  mutable std::vector<double> tree_;
  mutable size_t leaves_ = 0;  // leaf count of tree_, a power of two
  mutable size_t mirrored_ = 0;
  mutable size_t summed_ = 0;
};

}  // namespace supply
