#include "models/inventory_profile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "core/constants.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/text_columns.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::inventory_profile";
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kFirstCapacity = 4;

bool is_short(double total) {
  return total < -kTolerance;
}

// The smaller of two running totals as a date-ordered walk keeps it: a later total replaces
// the current one only when strictly smaller, and NaN stands for "no total" and never wins.
// Associative, so the tree may group it freely; only the additions must stay in order.
double smaller(double earlier, double later) {
  if (std::isnan(earlier)) return later;
  return later < earlier ? later : earlier;
}

void append_column(std::string& line, std::string_view text) {
  append_right_aligned(line, text, 15);
}

}  // namespace

InventoryProfile::InventoryProfile(const InventoryProfile& other) : entries_(other.entries_) {}

InventoryProfile& InventoryProfile::operator=(const InventoryProfile& other) {
  if (this != &other) {
    entries_ = other.entries_;
    changed_from(0);
  }
  return *this;
}

void InventoryProfile::assign(const InventoryProfile& other, Slab& slab) {
  if (this == &other) return;
  entries_.assign(other.entries_, slab);
  changed_from(0);
}

InventoryProfile::InventoryProfile(InventoryProfile&& other) noexcept
    : entries_(std::exchange(other.entries_, {})), index_(std::move(other.index_)) {}

InventoryProfile& InventoryProfile::operator=(InventoryProfile&& other) noexcept {
  if (this != &other) {
    entries_ = std::exchange(other.entries_, {});
    index_ = std::move(other.index_);
  }
  return *this;
}

// Inline here: bookings run through it for every change.
inline size_t InventoryProfile::first_from(Date date) const {
  // Many bookings come after the latest date: they are told at once.
  const size_t size = entries_.size();
  const Date* const dates = entries_.dates();
  if (size == 0 || dates[size - 1] < date) return size;
  if (!walked()) return searched_from(date);
  // The last entry is dated on or after the date: the walk stops there at the latest.
  size_t position = 0;
  while (dates[position] < date) ++position;
  return position;
}

size_t InventoryProfile::searched_from(Date date) const {
  const Date* const dates = entries_.dates();
  return static_cast<size_t>(std::lower_bound(dates, dates + entries_.size(), date) - dates);
}

size_t InventoryProfile::count_through(Date date) const {
  const Date* const dates = entries_.dates();
  return static_cast<size_t>(std::upper_bound(dates, dates + entries_.size(), date) - dates);
}

bool InventoryProfile::dated_at(size_t position, Date date) const {
  return position < entries_.size() && entries_.dates()[position] == date;
}

inline void InventoryProfile::insert_entry(size_t position, Date date, double change) {
  if (entries_.size() == entries_.capacity()) [[unlikely]] {
    grow();
  }
  entries_.insert(position, date, change);
}

void InventoryProfile::grow() {
  // Most profiles hold a few dates: room for some at once spares the first regrowths. One that
  // outgrows them mostly goes on taking dates: it grows fourfold once, then doubles.
  const size_t capacity = entries_.capacity();
  entries_.reserve(capacity == 0 ? kFirstCapacity
                                 : (capacity == kFirstCapacity ? 4 : 2) * capacity);
}

std::optional<double> InventoryProfile::change_on(Date date) const {
  const size_t position = first_from(date);
  if (!dated_at(position, date)) return std::nullopt;
  return entries_.changes()[position];
}

std::optional<double> InventoryProfile::add_inventory(Date date, double quantity) {
  if (std::abs(quantity) <= kTolerance) return change_on(date);
  const Before before = book(date, quantity);
  return before.had ? std::optional(before.change) : std::nullopt;
}

InventoryProfile::Before InventoryProfile::book(Date date, double quantity) {
  const size_t position = first_from(date);
  Before before;
  if (dated_at(position, date)) {
    double& change = entries_.changes()[position];
    before = Before{.change = change, .had = true};
    change = before.change + quantity;
  } else {
    // A new date's change starts from 0.0 like any other.
    insert_entry(position, date, 0.0 + quantity);
  }
  changed_from(position);
  if (log::enabled(log::Level::Debug)) log_change(date, quantity);
  return before;
}

void InventoryProfile::log_change(Date date, double quantity) const {
  const char* verb = quantity >= 0.0 ? "Added" : "Removed";
  log::write(log::Level::Debug, kTarget,
             std::string(verb) + " inventory for " + date.to_string() + " -> " +
                 format_number(std::abs(quantity)) + ". Available inventory is " +
                 format_number(get_available_inventory(date)));
}

void InventoryProfile::restore_entry(Date date, std::optional<double> change) {
  const size_t position = first_from(date);
  const bool found = dated_at(position, date);
  if (change && found) {
    entries_.changes()[position] = *change;
  } else if (change) {
    insert_entry(position, date, *change);
  } else if (found) {
    entries_.erase(position);
  } else {
    return;
  }
  changed_from(position);
}

void InventoryProfile::changed_from(size_t position) {
  if (index_) index_->summed = std::min(index_->summed, position);
}

double InventoryProfile::total_of_first(size_t count) const {
  if (!walked()) {
    refresh();
    return indexed_total_of_first(count);
  }
  const double* const changes = entries_.changes();
  double total = 0.0;
  for (size_t i = 0; i < count; ++i) total += changes[i];
  return total;
}

void InventoryProfile::refresh() const {
  const size_t count = entries_.size();
  if (!index_) index_ = std::make_unique<Index>();
  Index& index = *index_;
  if (count > index.leaves) {
    index.leaves = std::bit_ceil(count);
    index.tree.assign(2 * index.leaves, kNone);
    index.summed = 0;
    index.tree_count = 0;
  }
  if (index.summed == count && index.tree_count == count) return;

  double running = indexed_total_of_first(index.summed);
  const double* const changes = entries_.changes();
  for (size_t i = index.summed; i < count; ++i) {
    running += changes[i];
    index.tree[index.leaves + i] = running;
  }
  // Leaves of entries removed since the last refresh read as empty again.
  for (size_t i = count; i < index.tree_count; ++i) index.tree[index.leaves + i] = kNone;
  // Only the ancestors of the changed leaves need recomputing.
  const size_t end = std::max(count, index.tree_count);
  for (size_t low = index.leaves + index.summed, high = index.leaves + end - 1; low > 1;) {
    low >>= 1;
    high >>= 1;
    for (size_t node = low; node <= high; ++node) {
      index.tree[node] = smaller(index.tree[2 * node], index.tree[2 * node + 1]);
    }
  }
  index.summed = count;
  index.tree_count = count;
}

double InventoryProfile::indexed_total_of_first(size_t count) const {
  const Index& index = *index_;
  return count == 0 ? 0.0 : index.tree[index.leaves + count - 1];
}

double InventoryProfile::smallest_total_from(size_t first) const {
  const Index& index = *index_;
  // Leaves past the last entry hold NaN, so the walk may run to the end of the tree.
  double smallest = kNone;
  for (size_t low = index.leaves + first, high = 2 * index.leaves; low < high;
       low >>= 1, high >>= 1) {
    if (low & 1) smallest = smaller(smallest, index.tree[low++]);
  }
  return smallest;
}

std::optional<size_t> InventoryProfile::first_short_from(size_t first) const {
  const Index& index = *index_;
  for (size_t low = index.leaves + first, high = 2 * index.leaves; low < high;
       low >>= 1, high >>= 1) {
    if (!(low & 1)) continue;
    if (is_short(index.tree[low])) {
      size_t node = low;
      while (node < index.leaves) {
        node = is_short(index.tree[2 * node]) ? 2 * node : 2 * node + 1;
      }
      return node - index.leaves;
    }
    ++low;
  }
  return std::nullopt;
}

double InventoryProfile::running_total(Date date) const {
  return total_of_first(count_through(date));
}

double InventoryProfile::get_available_inventory(Date date) const {
  if (walked()) {
    // One walk: the total at the date, then the smallest total from there on.
    const Date* const dates = entries_.dates();
    const double* const changes = entries_.changes();
    const size_t size = entries_.size();
    size_t i = 0;
    double running = 0.0;
    for (; i != size && dates[i] <= date; ++i) running += changes[i];
    double smallest = running;
    for (; i != size; ++i) {
      running += changes[i];
      smallest = std::min(smallest, running);
    }
    return std::max(smallest, 0.0);
  }
  const size_t through = count_through(date);
  refresh();
  // As in the walk, a later total replaces the one at the date only when strictly smaller:
  // a NaN at the date stays (with its own bits), and so does the total when none is later.
  const double smallest = std::min(indexed_total_of_first(through), smallest_total_from(through));
  return std::max(smallest, 0.0);
}

std::optional<std::pair<Date, double>> InventoryProfile::next_shortage_date(Date date) const {
  const size_t through = count_through(date);
  if (!walked()) {
    refresh();
    const std::optional<size_t> short_at = first_short_from(through);
    if (!short_at) return std::nullopt;
    return std::pair{entries_.dates()[*short_at], indexed_total_of_first(*short_at + 1)};
  }
  double running = total_of_first(through);
  for (size_t i = through; i < entries_.size(); ++i) {
    running += entries_.changes()[i];
    if (is_short(running)) return std::pair{entries_.dates()[i], running};
  }
  return std::nullopt;
}

double InventoryProfile::days_of_inventory_from_to(Date from, Date to) const {
  if (from >= to) return 0.0;
  size_t next = count_through(from);
  double level = total_of_first(next);
  double total = 0.0;
  Date day = from;
  const Date* const dates = entries_.dates();
  for (; next < entries_.size() && dates[next] < to; ++next) {
    total += static_cast<double>(day.days_until(dates[next])) * level;
    level += entries_.changes()[next];
    day = dates[next];
  }
  return total + static_cast<double>(day.days_until(to)) * level;
}

void InventoryProfile::print_inventory_profile() const {
  if (!log::enabled(log::Level::Info)) return;
  std::string line;
  append_column(line, "Date");
  append_column(line, "Production");
  append_column(line, "OnHand");
  log::write(log::Level::Info, kTarget, line);
  double running = 0.0;
  for (const auto& [date, change] : entries_.view()) {
    running += change;
    line.clear();
    append_column(line, date.to_string());
    append_column(line, format_fixed(change, 2));
    append_column(line, format_fixed(running, 2));
    log::write(log::Level::Info, kTarget, line);
  }
}

void InventoryProfile::clear() {
  *this = InventoryProfile();
}

}  // namespace supply
