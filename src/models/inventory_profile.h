#pragma once
// The time-phased stock record of one SKU: a signed change of stock per date. The running
// total up to a date is the stock on hand at the end of that date. Always used under the
// SKU's lock; it has no lock of its own. Queries on a long profile refresh a cached index, so
// reads need that lock as much as changes do. The entries grow in room taken from the slab of
// the network whose objects this thread makes (models/plan_records.h), so booking on a growing
// profile costs no heap allocation while planning and its outgrown room serves the next profile
// that grows to that size. Dates and changes are held as columns (models/dated_changes.h).

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/slab.h"
#include "models/dated_changes.h"

namespace supply {

class InventoryProfile {
 public:
  using Entry = DatedChange;
  // The entries in ascending date order, one per date; valid until the profile next changes.
  using Entries = DatedChanges::View;

  // Every answer is that of a walk adding the changes from 0.0 in date order. A profile of up
  // to this many entries is walked; a longer one is answered from an index.
  static constexpr size_t kLongestWalked = 32;

  InventoryProfile() = default;
  // A copy carries the entries; its index is built again when a query needs it.
  InventoryProfile(const InventoryProfile& other);
  InventoryProfile& operator=(const InventoryProfile& other);
  // The same as `*this = other`, the entries in room carved out of `slab`.
  void assign(const InventoryProfile& other, Slab& slab);
  // The source is left empty.
  InventoryProfile(InventoryProfile&& other) noexcept;
  InventoryProfile& operator=(InventoryProfile&& other) noexcept;
  ~InventoryProfile() = default;

  // Books a change; a change of at most 1e-6 in magnitude is ignored. Answers the date's
  // entry as it was before (none: the date had no entry).
  std::optional<double> add_inventory(Date date, double quantity);
  // The date's entry before a booking, as a plain pair: its change, 0.0 when it had none.
  struct Before {
    double change = 0.0;
    bool had = false;
  };
  // The same booking for a caller that has left out changes of at most 1e-6 already.
  Before book(Date date, double quantity);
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

  Entries profile() const { return entries_.view(); }
  // The change booked on the date; none when the date has no entry.
  std::optional<double> change_on(Date date) const;
  // Empties the profile and gives its memory back.
  void clear();

 private:
  // Position of the first entry dated on or after the date.
  size_t first_from(Date date) const;
  // The same found by a binary search, for a long profile.
  size_t searched_from(Date date) const;
  // Number of entries dated on or before the date.
  size_t count_through(Date date) const;
  // Whether the entry at the position exists and is dated on the date.
  bool dated_at(size_t position, Date date) const;
  void insert_entry(size_t position, Date date, double change);
  // Makes room for more entries than the profile holds; off the booking's usual path.
  [[gnu::noinline]] void grow();
  // The debug record of a booked change; out of line, off the booking's path.
  [[gnu::cold, gnu::noinline]] void log_change(Date date, double quantity) const;
  bool walked() const { return entries_.size() <= kLongestWalked; }

  // Notes that the entries from `position` on changed or moved.
  void changed_from(size_t position);
  // Running total after the first `count` entries, walked or read from the index.
  double total_of_first(size_t count) const;

  // Brings the index up to date with the entries.
  void refresh() const;
  // The helpers below read a fresh index. Running total after the first `count` entries:
  double indexed_total_of_first(size_t count) const;
  // Smallest running total from entry `first` on; NaN when there is none.
  double smallest_total_from(size_t first) const;
  // Index of the first entry from `first` on whose running total is short.
  std::optional<size_t> first_short_from(size_t first) const;

  DatedChanges entries_;

  // Index of a long profile: a min-tree whose leaves are the running totals after each entry,
  // summed in date order exactly as a walk would, so that indexed answers equal walked ones
  // bit for bit. An inner node holds the smallest non-NaN total of its leaves (the first one
  // on ties), NaN when it has none; leaves past the last entry hold NaN. Leaves [0, summed)
  // are current, and so are the inner nodes above them only; the rest is refreshed from the
  // first changed entry on when a query needs it. Most profiles stay short enough to walk and
  // never make one, so it is held out of line.
  struct Index {
    std::vector<double> tree;
    size_t leaves = 0;      // leaf count of the tree, a power of two
    size_t summed = 0;      // never more than the entries
    size_t tree_count = 0;  // entries at the last refresh
  };
  mutable std::unique_ptr<Index> index_;
};

}  // namespace supply
