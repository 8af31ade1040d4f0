#include "models/inventory_profile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "core/log.h"
#include "core/number_text.h"
#include "core/text_columns.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::inventory_profile";
constexpr double kTolerance = 1e-6;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kMinLeaves = 16;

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

std::optional<double> InventoryProfile::add_inventory(Date date, double quantity) {
  if (std::abs(quantity) <= kTolerance) {
    const auto entry = profile_.find(date);
    return entry == profile_.end() ? std::nullopt : std::optional<double>(entry->second);
  }
  const auto [entry, inserted] = profile_.try_emplace(date, 0.0);
  const std::optional<double> before =
      inserted ? std::nullopt : std::optional<double>(entry->second);
  entry->second += quantity;
  index_changed_entry(date, entry->second, inserted);

  if (log::enabled(log::Level::Debug)) {
    const char* verb = quantity >= 0.0 ? "Added" : "Removed";
    log::write(log::Level::Debug, kTarget,
               std::string(verb) + " inventory for " + date.to_string() + " -> " +
                   format_number(std::abs(quantity)) + ". Available inventory is " +
                   format_number(get_available_inventory(date)));
  }
  return before;
}

void InventoryProfile::restore_entry(Date date, std::optional<double> change) {
  if (change) {
    const auto [entry, inserted] = profile_.try_emplace(date, *change);
    entry->second = *change;
    index_changed_entry(date, *change, inserted);
    return;
  }
  const auto entry = profile_.find(date);
  if (entry == profile_.end()) return;
  profile_.erase(entry);
  const auto mirrored_end = dates_.begin() + static_cast<std::ptrdiff_t>(mirrored_);
  const auto mirrored = std::lower_bound(dates_.begin(), mirrored_end, date);
  const size_t position = static_cast<size_t>(mirrored - dates_.begin());
  if (mirrored != mirrored_end && *mirrored == date) {
    dates_.erase(mirrored);
    changes_.erase(changes_.begin() + static_cast<std::ptrdiff_t>(position));
    --mirrored_;
  }
  summed_ = std::min(summed_, position);
  // The leaf after the new last entry held a total: it must read as empty again, and so must
  // its ancestors that hold no earlier leaf (the next refresh recomputes the others).
  const size_t count = profile_.size();
  if (count < leaves_) {
    size_t node = leaves_ + count;
    tree_[node] = kNone;
    for (node >>= 1; node >= 1; node >>= 1) {
      tree_[node] = smaller(tree_[2 * node], tree_[2 * node + 1]);
    }
  }
}

void InventoryProfile::index_changed_entry(Date date, double change, bool inserted) {
  const auto mirrored_end = dates_.begin() + static_cast<std::ptrdiff_t>(mirrored_);
  const size_t position =
      static_cast<size_t>(std::lower_bound(dates_.begin(), mirrored_end, date) - dates_.begin());
  if (inserted) {
    // A new date inside the mirrored part: shifting the arrays is much cheaper than walking
    // the map again from here on.
    dates_.insert(dates_.begin() + static_cast<std::ptrdiff_t>(position), date);
    changes_.insert(changes_.begin() + static_cast<std::ptrdiff_t>(position), change);
    ++mirrored_;
  } else if (position < mirrored_) {
    changes_[position] = change;  // same dates, so the mirror stays in step
  }
  summed_ = std::min(summed_, position);
}

void InventoryProfile::refresh() const {
  const size_t count = profile_.size();
  if (mirrored_ < count) {
    dates_.resize(mirrored_);
    changes_.resize(mirrored_);
    auto entry = mirrored_ == 0 ? profile_.begin() : profile_.upper_bound(dates_.back());
    for (; entry != profile_.end(); ++entry) {
      dates_.push_back(entry->first);
      changes_.push_back(entry->second);
    }
    mirrored_ = count;
  }
  if (count > leaves_) {
    leaves_ = std::max(kMinLeaves, std::bit_ceil(count));
    tree_.assign(2 * leaves_, kNone);
    summed_ = 0;
  }
  if (summed_ == count) return;

  double running = summed_ == 0 ? 0.0 : tree_[leaves_ + summed_ - 1];
  for (size_t i = summed_; i < count; ++i) {
    running += changes_[i];
    tree_[leaves_ + i] = running;
  }
  // Only the ancestors of the changed leaves need recomputing.
  for (size_t low = leaves_ + summed_, high = leaves_ + count - 1; low > 1;) {
    low >>= 1;
    high >>= 1;
    for (size_t node = low; node <= high; ++node) {
      tree_[node] = smaller(tree_[2 * node], tree_[2 * node + 1]);
    }
  }
  summed_ = count;
}

size_t InventoryProfile::count_through(Date date) const {
  return static_cast<size_t>(std::upper_bound(dates_.begin(), dates_.end(), date) - dates_.begin());
}

double InventoryProfile::running_total_at(size_t count) const {
  return count == 0 ? 0.0 : tree_[leaves_ + count - 1];
}

double InventoryProfile::smallest_total_from(size_t first) const {
  // Leaves past the last entry hold NaN, so the walk may run to the end of the tree.
  double smallest = kNone;
  for (size_t low = leaves_ + first, high = 2 * leaves_; low < high; low >>= 1, high >>= 1) {
    if (low & 1) smallest = smaller(smallest, tree_[low++]);
  }
  return smallest;
}

std::optional<size_t> InventoryProfile::first_short_from(size_t first) const {
  for (size_t low = leaves_ + first, high = 2 * leaves_; low < high; low >>= 1, high >>= 1) {
    if (!(low & 1)) continue;
    if (tree_[low] < -kTolerance) {
      size_t node = low;
      while (node < leaves_) node = tree_[2 * node] < -kTolerance ? 2 * node : 2 * node + 1;
      return node - leaves_;
    }
    ++low;
  }
  return std::nullopt;
}

double InventoryProfile::running_total(Date date) const {
  refresh();
  return running_total_at(count_through(date));
}

double InventoryProfile::get_available_inventory(Date date) const {
  refresh();
  const size_t through = count_through(date);
  // A NaN total makes every later total NaN too, so the walk's answer stays NaN here as well.
  const double smallest = smaller(running_total_at(through), smallest_total_from(through));
  return std::max(smallest, 0.0);
}

std::optional<std::pair<Date, double>> InventoryProfile::next_shortage_date(Date date) const {
  refresh();
  const std::optional<size_t> short_at = first_short_from(count_through(date));
  if (!short_at) return std::nullopt;
  return std::pair{dates_[*short_at], tree_[leaves_ + *short_at]};
}

double InventoryProfile::days_of_inventory_from_to(Date from, Date to) const {
  if (from >= to) return 0.0;
  refresh();
  size_t next = count_through(from);
  double level = running_total_at(next);
  double total = 0.0;
  Date day = from;
  for (; next < dates_.size() && dates_[next] < to; ++next) {
    total += static_cast<double>(day.days_until(dates_[next])) * level;
    level = tree_[leaves_ + next];
    day = dates_[next];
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
  for (const auto& [date, change] : profile_) {
    running += change;
    line.clear();
    append_column(line, date.to_string());
    append_column(line, format_fixed(change, 2));
    append_column(line, format_fixed(running, 2));
    log::write(log::Level::Info, kTarget, line);
  }
}

void InventoryProfile::clear() {
  profile_.clear();
  dates_.clear();
  changes_.clear();
  tree_.clear();
  leaves_ = 0;
  mirrored_ = 0;
  summed_ = 0;
}

}  // namespace supply
