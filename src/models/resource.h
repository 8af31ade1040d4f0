#pragma once
// A resource: a machine, line or crew whose capacity operations load. Its capacity is a series
// of dated buckets; a bucket is in force from its start date until the next bucket starts, and
// the last one for ever. Resources are registered per scenario under their name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cold_optional.h"
#include "core/date.h"
#include "core/ids.h"
#include "core/locked.h"
#include "core/result.h"
#include "core/scenario_name.h"
#include "models/capacity_series.h"
#include "models/cost_structure.h"
#include "models/effective_period.h"

namespace supply {

struct Network;

// A display row of one bucket. The last bucket ends on capacity_end_of_time().
struct CapacityBucket {
  Date start_date;
  Date end_date;  // the next bucket's start date
  double available_capacity = 0.0;
  double original_capacity = 0.0;
  double line_utilization = 1.0;
};

// What the capacity search found: a day and the bucket it lies in.
struct DayAndBucket {
  Date day;
  Date start_date;
  Date end_date;  // the next bucket's start date, or capacity_end_of_time()
  double available_capacity = 0.0;
  double original_capacity = 0.0;
};

// 9999-12-31: the end of the last bucket.
Date capacity_end_of_time();
// "INF FUTURE" for capacity_end_of_time(), the date text otherwise.
std::string capacity_end_text(Date end_date);

inline constexpr std::string_view kNoCapacityBucket = "No capacity bucket found for the given date";

struct Resource {
  std::string resource_name;
  ScenarioName scenario_id;
  CapacitySeries capacities;  // by start date
  ColdOptional<ResourceCostStructure> cost;
  ResourceId network_id;       // its row in the scenario's network
  bool is_constrained = true;  // shown to clients; planning does not read it

  // Get-or-create under the name, in one hold of the table's write lock. Any name is
  // accepted, the empty one included.
  static Shared<Resource> from_name_with_scenario(std::string_view name,
                                                  std::string_view scenario_id);
  // The same in a network the caller holds for adding.
  static Shared<Resource> new_in_network(Network& network, std::string_view name);
  // A new resource of the name in the scenario, in no table yet: what from_name_with_scenario
  // registers. Carved out of `slab` when one is given (core/slab.h).
  static Shared<Resource> make_unregistered(std::string_view name, const ScenarioName& scenario_id,
                                            Slab* slab = nullptr);
  // Null when the scenario or the name is not registered.
  static Shared<Resource> fetch_with_scenario(std::string_view name, std::string_view scenario_id);
  static std::vector<Shared<Resource>> get_all_resources_with_scenario(
      std::string_view scenario_id);
  // Empties the buckets of every resource of the scenario and forgets the resources; the
  // table numbers its rows from 0 again.
  static void clear_repository_for_scenario(std::string_view scenario_id);

  // The functions below work on a locked resource.

  // Inserts the bucket starting on the date, or replaces an existing one whole: available and
  // original capacity both become `capacity`.
  void set_capacity(Date date, double capacity);
  void set_capacity_with_line_utilization(Date date, double capacity, double line_utilization);

  // The bucket with the latest start on or before the date; null before the first bucket.
  const CapacityBucketValue* bucket_in_force(Date date) const;
  CapacityBucketValue* bucket_in_force(Date date);
  // The line utilization of that bucket; none before the first bucket.
  std::optional<double> line_utilization_in_force(Date date) const;

  // Adds the quantity to the available capacity of the bucket in force on the date (negative:
  // uses capacity). A change of at most 1e-6 in magnitude does nothing and succeeds; a date
  // without a bucket in force fails with kNoCapacityBucket and changes nothing. `before`, when
  // given, receives the bucket's available capacity before a change that was made, and is left
  // as it is when none was.
  Result<void> add_capacity(Date date, double quantity, std::optional<double>* before = nullptr);
  // The same for a caller that drops the failure: answers the bucket's available capacity
  // before the change when one was made, nothing otherwise (too small, or no bucket in force).
  std::optional<double> change_available_capacity(Date date, double quantity);

  // The latest day on or before `date` that lies in a bucket with at least 1e-6 available and
  // in one of the windows (any day when there are none), with that bucket.
  std::optional<DayAndBucket> find_day_and_bucket_with_available_capacity(
      Date date, const std::vector<EffectivePeriod>& windows) const;

  // Every bucket in ascending start order.
  std::vector<CapacityBucket> capacity_buckets() const;

  // Writes the bucket table to the log at info level.
  void print_all_capacity_buckets() const;

  // Replaces the cost table whole; earlier periods are dropped.
  void set_cost_structure(ResourceCostStructure structure) { cost = std::move(structure); }
};

}  // namespace supply
