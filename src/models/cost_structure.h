#pragma once
// Dated cost tables of operations, resources and SKUs (locations keep theirs in location.h).
// A table is a list of periods, each in force from its start date until the next one starts.
// Periods stay in the order appended until a lookup sorts them; every figure is a 32-bit float.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "core/date.h"

namespace supply {

struct CostPeriod {
  Date start_date;
  float unit_setup_cost = 0.0f;
  float unit_cost = 0.0f;
};

struct OperationCostStructure {
  bool is_sorted = false;
  std::vector<CostPeriod> periods;

  void add_period(Date start_date, float unit_setup_cost, float unit_cost);
};

struct ResourceCostPeriod {
  Date start_date;
  float unit_fixed_cost = 0.0f;
  float unit_cost = 0.0f;
};

struct ResourceCostStructure {
  bool is_sorted = false;
  std::vector<ResourceCostPeriod> periods;

  void add_period(Date start_date, float unit_fixed_cost, float unit_cost);
  // quantity * unit_cost + unit_fixed_cost of the period in force, in 32-bit arithmetic; 0
  // when no period is in force. Sorts the periods first when needed.
  float get_cost(Date date, double quantity);
};

struct SKUCostPeriod {
  Date start_date;
  float storage_cost = 0.0f;
  float unit_inbound_cost = 0.0f;
  float unit_outbound_cost = 0.0f;
  float unit_throughput_cost = 0.0f;
  float unit_sourcing_cost = 0.0f;
  float pegged_inventory = 0.0f;  // written by the lot costing, not an input
};

struct SKUCostStructure {
  bool is_sorted = false;
  std::vector<SKUCostPeriod> periods;
  bool is_processed = false;

  // Appends a period with no sourcing cost and nothing pegged yet.
  void add_period(Date start_date, float storage_cost, float unit_inbound_cost,
                  float unit_outbound_cost, float unit_throughput_cost);
};

namespace cost_table {

// Stable, so periods sharing a start date keep the order in which they were appended.
template <class Table>
void sort_if_needed(Table& table) {
  if (table.is_sorted) return;
  if (table.periods.size() >= 2) {
    std::stable_sort(table.periods.begin(), table.periods.end(),
                     [](const auto& a, const auto& b) { return a.start_date < b.start_date; });
  }
  table.is_sorted = true;
}

// The last period starting on or before the date (among equal starts the one appended last),
// or null. Sorts first, so the caller needs write access to the table.
template <class Table>
auto* period_in_force(Table& table, Date date) {
  sort_if_needed(table);
  auto after = std::upper_bound(table.periods.begin(), table.periods.end(), date,
                                [](Date d, const auto& period) { return d < period.start_date; });
  return after == table.periods.begin() ? nullptr : &*std::prev(after);
}

// Rounds to the nearest float; a finite value past the float range becomes infinite instead of
// being undefined.
inline float narrow(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isfinite(value) && std::fabs(value) > kMax) {
    const double half_ulp = std::ldexp(1.0, 127 - 24);
    const float limit = std::fabs(value) >= kMax + half_ulp ? std::numeric_limits<float>::infinity()
                                                            : std::numeric_limits<float>::max();
    return value > 0 ? limit : -limit;
  }
  return static_cast<float>(value);
}

}  // namespace cost_table

}  // namespace supply
