/*
 * Keeps a resource's capacity as dated buckets and answers which bucket is in force, how much it
 * has left and which day can still take load. Date questions count the buckets started by a date
 * and step back one, so a count of zero means the date precedes the first bucket. The static
 * functions reach the scenario's table through a NetworkAccess, whereas the other members use the
 * fields directly and rely on the caller's lock on the resource. A bucket's end is not stored but
 * derived from the next start.
 */
#include "models/resource.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/constants.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/text_columns.h"
#include "models/network.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::models::resource";

// The latest day of [first, last] that lies in one of the windows. Each window's latest such
// day is found directly, which is the day a backward day-by-day walk would stop at.
std::optional<Date> latest_day_in_windows(const std::vector<EffectivePeriod>& windows, Date first,
                                          Date last) {
  std::optional<Date> best;
  if (last < first) return best;
  for (const EffectivePeriod& window : windows) {
    Date top = last;
    if (window.till) {
      // A window's till is exclusive, so one ending on or before first covers no day of the range.
      // With first the 1st and last the 20th, a till of the 10th makes top the 9th, and a till of
      // the 25th leaves it at the 20th.
      if (*window.till <= first) continue;
      // till > first, so the day before it is representable.
      if (*window.till <= top) top = window.till->add_days(-1);
    }
    const Date bottom = window.from && first < *window.from ? *window.from : first;
    if (top < bottom) continue;
    // Keeping the latest day across windows lets them overlap and come in any order.
    if (!best || *best < top) best = top;
  }
  return best;
}

// How many buckets start on or before the date: the index of the first bucket after it.
size_t buckets_started_by(const CapacitySeries& buckets, Date date) {
  // A bucket starting exactly on the date counts as started. Starts on the 1st and 10th give 0
  // before the 1st, 1 on the 9th and 2 on the 10th.
  return static_cast<size_t>(buckets.upper_bound(date) - buckets.begin());
}

}  // namespace

Date capacity_end_of_time() {
  static const Date end = *Date::from_ymd(9999, 12, 31);
  return end;
}

std::string capacity_end_text(Date end_date) {
  // The test is on the date alone, so a bucket followed by one that starts on 9999-12-31 reads the
  // same.
  return end_date == capacity_end_of_time() ? std::string("INF FUTURE") : end_date.to_string();
}

Shared<Resource> Resource::from_name_with_scenario(std::string_view name,
                                                   std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Add);
  return new_in_network(*network, name);
}

Shared<Resource> Resource::new_in_network(Network& network, std::string_view name) {
  // One write lock spans lookup, creation and insertion; releasing it in between would let two
  // callers create the same name.
  auto resources = network.resources.write();
  const auto make = [&](ResourceId id) {
    Shared<Resource> resource =
        make_unregistered(name, network.scenario_id, &network.slabs.resources);
    resource->lock()->network_id = id;  // nobody else holds it yet
    return resource;
  };
  return resources->find_or_add(name, make).first;
}

// The result has no buckets, so it takes no load until set_capacity is called, and its network_id
// is left for new_in_network to fill in.
Shared<Resource> Resource::make_unregistered(std::string_view name, const ScenarioName& scenario_id,
                                             Slab* slab) {
  // Filled in place: nobody else holds it yet.
  Shared<Resource> resource = make_shared_locked_in<Resource>(slab);
  auto fresh = resource->lock();
  fresh->resource_name = name;
  fresh->scenario_id = scenario_id;
  return resource;
}

Shared<Resource> Resource::fetch_with_scenario(std::string_view name,
                                               std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return nullptr;
  return network->resources.read()->find(name);
}

std::vector<Shared<Resource>> Resource::get_all_resources_with_scenario(
    std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  if (!network) return {};
  return network->resources.read()->rows();
}

void Resource::clear_repository_for_scenario(std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Change);
  if (!network) return;
  // The rows are released after the table's lock, so no resource is freed under it.
  Table<Resource, ResourceId> cleared;
  {
    auto resources = network->resources.write();
    // Handles may outlive the table, and emptying the buckets first means their holders find no
    // capacity left. Each resource is locked in turn, so the caller must not hold one of them
    // locked.
    for (const Shared<Resource>& resource : resources->rows()) resource->lock()->capacities.clear();
    std::swap(cleared, *resources);
  }
}

void Resource::set_capacity(Date date, double capacity) {
  // Replacing a bucket this way also puts its line utilization back to 1.0.
  set_capacity_with_line_utilization(date, capacity, 1.0);
}

void Resource::set_capacity_with_line_utilization(Date date, double capacity,
                                                  double line_utilization) {
  // Load already taken from a replaced bucket is forgotten: one of 100 with 30 left, set to 120,
  // has 120 available.
  capacities.insert_or_assign(
      date, CapacityBucketValue{.available_capacity = capacity, .original_capacity = capacity},
      line_utilization);
}

const CapacityBucketValue* Resource::bucket_in_force(Date date) const {
  const size_t started = buckets_started_by(capacities, date);
  if (started == 0) return nullptr;
  // The pointer leads into the series itself, so it must not be used after the resource's lock is
  // released.
  return &capacities.begin()[static_cast<std::ptrdiff_t>(started - 1)].second;
}

CapacityBucketValue* Resource::bucket_in_force(Date date) {
  // Casting const away is valid because this overload is called on a non-const resource.
  return const_cast<CapacityBucketValue*>(std::as_const(*this).bucket_in_force(date));
}

std::optional<double> Resource::line_utilization_in_force(Date date) const {
  const size_t started = buckets_started_by(capacities, date);
  if (started == 0) return std::nullopt;
  return capacities.line_utilization(capacities.begin() + static_cast<std::ptrdiff_t>(started - 1));
}

Result<void> Resource::add_capacity(Date date, double quantity, std::optional<double>* before) {
  // Tested here as well because change_available_capacity answers nothing both for a tiny change
  // and for a missing bucket. Without this line a tiny change would be reported as
  // kNoCapacityBucket.
  if (std::abs(quantity) <= kTolerance) return {};
  const std::optional<double> had = change_available_capacity(date, quantity);
  if (!had) return Error{std::string(kNoCapacityBucket)};
  if (before != nullptr) *before = had;
  return {};
}

std::optional<double> Resource::change_available_capacity(Date date, double quantity) {
  if (std::abs(quantity) <= kTolerance) return std::nullopt;
  CapacityBucketValue* bucket = bucket_in_force(date);
  if (bucket == nullptr) return std::nullopt;
  const double had = bucket->available_capacity;
  // The result is not clamped at zero or at the original capacity: a bucket with 5 left that is
  // asked for -8 ends at -3, and the answer is 5.
  bucket->available_capacity = had + quantity;
  return had;
}

std::optional<DayAndBucket> Resource::find_day_and_bucket_with_available_capacity(
    Date date, const std::vector<EffectivePeriod>& windows) const {
  // Buckets with at least the tolerance available (NaN never has) are tried from the one in
  // force on the date backwards; a bucket ends where the one after it starts, the last one at
  // the end of time.
  const auto entries = capacities.begin();
  const size_t count = capacities.size();
  // Take starts on the 1st, 10th and 20th with 10, 0 and 5 available, the date the 25th and one
  // window from the 5th till the 8th. The bucket of the 20th is tried first and has no window day,
  // the empty one is skipped, and the bucket of the 1st answers with the 7th.
  for (size_t index = capacities.count_to_last_with_available(buckets_started_by(capacities, date),
                                                              kTolerance);
       index > 0; index = capacities.count_to_last_with_available(index - 1, kTolerance)) {
    const auto& [start, bucket] = entries[static_cast<std::ptrdiff_t>(index - 1)];
    // index is one past the bucket's own position, so entries[index] is the bucket after it.
    const Date end =
        index == count ? capacity_end_of_time() : entries[static_cast<std::ptrdiff_t>(index)].first;
    // end > start, so the day before it is representable.
    const Date first_day = date < end ? date : end.add_days(-1);
    // In the bucket in force the search starts from the date itself, in earlier buckets from their
    // last day. Without windows that day is the answer.
    std::optional<Date> day = first_day;
    if (!windows.empty()) day = latest_day_in_windows(windows, start, first_day);
    if (!day) continue;
    return DayAndBucket{.day = *day,
                        .start_date = start,
                        .end_date = end,
                        .available_capacity = bucket.available_capacity,
                        .original_capacity = bucket.original_capacity};
  }
  return std::nullopt;
}

std::vector<CapacityBucket> Resource::capacity_buckets() const {
  std::vector<CapacityBucket> rows;
  rows.reserve(capacities.size());
  for (auto bucket = capacities.begin(); bucket != capacities.end(); ++bucket) {
    // The end date is the first day outside the bucket: with starts on the 1st and 10th, the first
    // row ends on the 10th, which belongs to the second.
    const auto next = std::next(bucket);
    rows.push_back(CapacityBucket{
        .start_date = bucket->first,
        .end_date = next == capacities.end() ? capacity_end_of_time() : next->first,
        .available_capacity = bucket->second.available_capacity,
        .original_capacity = bucket->second.original_capacity,
        .line_utilization = capacities.line_utilization(bucket),
    });
  }
  return rows;
}

void Resource::print_all_capacity_buckets() const {
  // Leaving early saves building and formatting the rows when the level is off.
  if (!log::enabled(log::Level::Info)) return;
  const auto write_row = [](std::string_view start, std::string_view end, std::string_view avail,
                            std::string_view original, std::string_view utilization) {
    std::string line;
    append_left_aligned(line, start, 12);
    line += ' ';
    append_left_aligned(line, end, 12);
    line += ' ';
    append_left_aligned(line, avail, 17);
    line += ' ';
    append_left_aligned(line, original, 17);
    line += ' ';
    append_left_aligned(line, utilization, 17);
    log::write(log::Level::Info, kTarget, line);
  };
  write_row("Start Date", "End Date", "Avail Capacity", "Orig Capacity", "Line Utilization");
  log::write(log::Level::Info, kTarget, std::string(80, '-'));
  for (const CapacityBucket& row : capacity_buckets()) {
    write_row(row.start_date.to_string(), capacity_end_text(row.end_date),
              format_fixed(row.available_capacity, 2), format_fixed(row.original_capacity, 2),
              format_fixed(row.line_utilization, 2));
  }
}

}  // namespace supply
