#pragma once
// The time-phased stock record of one SKU: a signed change of stock per date. The running
// total up to a date is the stock on hand at the end of that date. Always used under the
// SKU's lock; it has no lock of its own.

#include <map>
#include <optional>
#include <utility>

#include "core/date.h"

namespace supply {

class InventoryProfile {
 public:
  // Books a change; a change of at most 1e-6 in magnitude is ignored.
  void add_inventory(Date date, double quantity);

  // The largest quantity that can be taken at the date without the running total at the date
  // or at any later date going below zero; never negative.
  double get_available_inventory(Date date) const;

  // The first date after `date` at which the running total falls below -1e-6, with that total.
  std::optional<std::pair<Date, double>> next_shortage_date(Date date) const;

  // Stock held times days over [from, to).
  double days_of_inventory_from_to(Date from, Date to) const;

  // Writes the profile as a table to the log at info level.
  void print_inventory_profile() const;

  // The changes in ascending date order.
  const std::map<Date, double>& profile() const { return profile_; }
  void clear();

 private:
  std::map<Date, double> profile_;
};

}  // namespace supply
