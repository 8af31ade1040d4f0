#pragma once
// Daily measures of one SKU: what the plans of a scenario consume, produce and promise of it,
// condensed into one row per calendar day. Reads the network and changes nothing.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/date.h"
#include "core/result.h"

namespace supply::prodloc_measures {

struct SKUDailyMeasure {
  Date date;
  double total_consumption = 0.0;
  double dependent_demand = 0.0;  // always equal to total_consumption
  double unconstrained_demand = 0.0;
  double independent_constrained_demand = 0.0;
  double total_production = 0.0;

  friend bool operator==(const SKUDailyMeasure&, const SKUDailyMeasure&) = default;
};

// The rows of the SKU on or after `start_date` ("%Y-%m-%d"), in ascending date order; a day
// appears only when something contributed to it. Errors: "Invalid start_date format: {}"
// (checked first), then "SKU '{}' not found in scenario '{}'". No scenario means "Base".
Result<std::vector<SKUDailyMeasure>> get_sku_daily_measures(
    std::string sku_name, const std::string& start_date,
    const std::optional<std::string>& scenario_id);

// The rows of each named SKU. A failing name maps to an empty list and writes
// "Error getting measures for SKU '{}': {}" to standard error; a repeated name keeps its last
// result.
std::unordered_map<std::string, std::vector<SKUDailyMeasure>> get_multiple_sku_daily_measures(
    std::vector<std::string> sku_names, const std::string& start_date,
    const std::optional<std::string>& scenario_id);

}  // namespace supply::prodloc_measures
