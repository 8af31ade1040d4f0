// Resources: get-or-create in the per-scenario registry, clearing a scenario, the bucket in force
// on a date, setting capacity, booking and giving back capacity, the backward search for free
// capacity within windows, and the printed bucket table. Every test works in its own scenario.

#include "models/resource.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "model_test_support.h"
#include "models/effective_period.h"
#include "models/network.h"
#include "test_logger.h"

namespace supply {
namespace {

using model_test::capture_stdout;
using model_test::day;

std::string test_scenario() {
  return model_test::test_scenario("resource_test");
}

// A resource that is registered nowhere, with buckets of the given available capacity.
Resource resource_with(const std::vector<std::pair<Date, double>>& buckets) {
  Resource resource{.resource_name = "R"};
  // Goes through set_capacity, which replaces a bucket, so of two entries with one start date the
  // later one counts.
  for (const auto& [start, capacity] : buckets) resource.set_capacity(start, capacity);
  return resource;
}

// Marks a side of a window without a bound; it converts to the empty optional that window() takes.
constexpr std::nullopt_t kOpen = std::nullopt;

EffectivePeriod window(std::optional<Date> from, std::optional<Date> till) {
  return EffectivePeriod{from, till, 0};
}

TEST(ResourceRegistryTest, GetOrCreateReturnsOneResourcePerNameAndScenario) {
  const std::string scenario = test_scenario();
  const Shared<Resource> first = Resource::from_name_with_scenario("Line", scenario);
  {
    // The lock is held until the closing brace. It has to end there, since the test locks the same
    // resource again further down.
    auto resource = first->lock();
    EXPECT_EQ(resource->resource_name, "Line");
    EXPECT_TRUE(resource->is_constrained);
    EXPECT_EQ(resource->scenario_id, scenario);
    EXPECT_TRUE(resource->capacities.empty());
    resource->set_capacity(day(2024, 1, 1), 5);
  }
  // Handles compare by the object they point to, so equality means one shared resource and not
  // merely two with equal contents.
  EXPECT_EQ(Resource::from_name_with_scenario("Line", scenario), first);
  EXPECT_EQ(Resource::fetch_with_scenario("Line", scenario), first);

  const Shared<Resource> elsewhere = Resource::from_name_with_scenario("Line", scenario + ".2");
  EXPECT_NE(elsewhere, first);
  EXPECT_TRUE(elsewhere->lock()->capacities.empty());

  // Any name is accepted, the empty one included.
  const Shared<Resource> unnamed = Resource::from_name_with_scenario("", scenario);
  EXPECT_EQ(unnamed->lock()->resource_name, "");
  EXPECT_EQ(Resource::fetch_with_scenario("", scenario), unnamed);

  // Fetching only looks up. Had it created "Other", the count of two resources below would be
  // wrong.
  EXPECT_EQ(Resource::fetch_with_scenario("Other", scenario), nullptr);
  EXPECT_EQ(Resource::fetch_with_scenario("Line", scenario + ".unknown"), nullptr);
  const auto all = Resource::get_all_resources_with_scenario(scenario);
  EXPECT_EQ(all.size(), 2u);
  // Counting each handle proves that both are listed once without relying on their order.
  EXPECT_EQ(std::count(all.begin(), all.end(), first), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), unnamed), 1);
  EXPECT_TRUE(Resource::get_all_resources_with_scenario(scenario + ".unknown").empty());

  // Each knows its row in the scenario's network: ids in creation order, per scenario.
  EXPECT_EQ(first->lock()->network_id, ResourceId(0));
  // The empty name gets id 1 because it was the second resource created; the repeated get of
  // "Line" used up no id.
  EXPECT_EQ(unnamed->lock()->network_id, ResourceId(1));
  // Numbering starts again at 0 in the other scenario, so an id means something only together with
  // its scenario.
  EXPECT_EQ(elsewhere->lock()->network_id, ResourceId(0));
}

// The path of a caller that holds the network: it makes what from_name_with_scenario makes, in
// the same table and numbering, and gets an existing resource unchanged.
TEST(ResourceRegistryTest, InANetworkHeldGetsOrCreatesAsByScenario) {
  const std::string scenario = test_scenario();
  const Shared<Resource> early = Resource::from_name_with_scenario("Early", scenario);
  // The bucket serves as a mark: it would be gone if getting "Early" again made a fresh resource
  // or reset this one.
  early->lock()->set_capacity(day(2024, 1, 1), 5);
  Shared<Resource> made;
  Shared<Resource> again;
  {
    // Both calls run under one access to the network. The access ends with the block, before the
    // calls below that go by scenario name.
    const NetworkAccess network(scenario, NetworkUse::Add);
    made = Resource::new_in_network(*network, "Assemble@Plant");
    again = Resource::new_in_network(*network, "Early");
  }
  EXPECT_EQ(again, early);
  EXPECT_EQ(early->lock()->capacities.size(), 1u);
  {
    auto resource = made->lock();
    EXPECT_EQ(resource->resource_name, "Assemble@Plant");
    EXPECT_EQ(resource->scenario_id, scenario);
    // "Early" took id 0 through the other path, so id 1 shows that both paths draw from one
    // numbering.
    EXPECT_EQ(resource->network_id, ResourceId(1));
    EXPECT_TRUE(resource->is_constrained);
    EXPECT_TRUE(resource->capacities.empty());
  }
  EXPECT_EQ(Resource::from_name_with_scenario("Assemble@Plant", scenario), made);
  // Comparing whole vectors also fixes the order: resources are listed as they were created.
  EXPECT_EQ(Resource::get_all_resources_with_scenario(scenario),
            (std::vector<Shared<Resource>>{early, made}));
}

TEST(ResourceRegistryTest, ConcurrentCreationsOfOneNameShareOneResource) {
  const std::string scenario = test_scenario();
  constexpr int kThreads = 8;
  // Sized up front so that each thread writes only its own element. No lock is needed as long as
  // the vector is not resized while the threads run.
  std::vector<Shared<Resource>> results(kThreads);
  // Holds the threads back until all have arrived, so that their creations overlap. The count must
  // equal the number of threads, or they would wait forever.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, because the loop variable has moved on by the time a thread
    // uses it.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = Resource::from_name_with_scenario("Line", scenario);
    });
  }
  // The results may be read only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();

  for (const Shared<Resource>& result : results) EXPECT_EQ(result, results.front());
  // Equal handles alone would not rule out a leftover duplicate in the registry, so the listing
  // must hold exactly one resource too.
  EXPECT_EQ(Resource::get_all_resources_with_scenario(scenario),
            std::vector<Shared<Resource>>{results.front()});
}

TEST(ResourceRegistryTest, ClearingAScenarioEmptiesItsResourcesAndForgetsThem) {
  const std::string scenario = test_scenario();
  // This handle outlives the clearing. It shows what remains for a holder, and it keeps the old
  // object alive, so that the new resource made at the end cannot get the same address.
  const Shared<Resource> kept = Resource::from_name_with_scenario("Line", scenario);
  kept->lock()->set_capacity(day(2024, 1, 1), 5);
  const Shared<Resource> other = Resource::from_name_with_scenario("Line", scenario + ".2");
  other->lock()->set_capacity(day(2024, 1, 1), 7);

  Resource::clear_repository_for_scenario(scenario);
  // Clearing a scenario that has no resources is accepted and does nothing.
  Resource::clear_repository_for_scenario(scenario + ".unknown");

  // Clearing also empties the resource object itself, so whoever still holds a handle no longer
  // sees its buckets.
  EXPECT_TRUE(kept->lock()->capacities.empty());
  EXPECT_EQ(Resource::fetch_with_scenario("Line", scenario), nullptr);
  EXPECT_TRUE(Resource::get_all_resources_with_scenario(scenario).empty());
  // The namesake in the other scenario must keep both its bucket and its place in the registry.
  EXPECT_EQ(other->lock()->capacities.size(), 1u);
  EXPECT_EQ(Resource::fetch_with_scenario("Line", scenario + ".2"), other);
  // A new resource of the name is a new object.
  EXPECT_NE(Resource::from_name_with_scenario("Line", scenario), kept);
}

TEST(ResourceBucketTest, BucketInForceIsTheLatestStartOnOrBeforeTheDate) {
  Resource resource = resource_with({{day(2024, 1, 1), 10}, {day(2024, 2, 1), 20}});
  // An empty expected value means that no bucket is in force, which is so for dates before the
  // first start.
  struct Case {
    Date date;
    std::optional<double> expected;
  };
  // A bucket begins on its start date and lasts until the day before the next: January 31 still
  // has 10, February 1 has 20. The last bucket has no successor and holds up to Date::max().
  const Case cases[] = {
      {Date::min(), std::nullopt}, {day(2023, 12, 31), std::nullopt},
      {day(2024, 1, 1), 10},       {day(2024, 1, 31), 10},
      {day(2024, 2, 1), 20},       {day(2030, 6, 1), 20},
      {Date::max(), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.to_string());
    const CapacityBucketValue* bucket = resource.bucket_in_force(c.date);
    // Stops here on a mismatch, so that an unexpected bucket is not compared with an empty
    // optional below.
    ASSERT_EQ(bucket != nullptr, c.expected.has_value());
    if (bucket != nullptr) {
      EXPECT_EQ(bucket->available_capacity, *c.expected);
    }
  }
  EXPECT_EQ(resource_with({}).bucket_in_force(day(2024, 1, 1)), nullptr);
}

// The lookup guesses a date's bucket from evenly spaced starts before it searches: every
// layout, evenly spaced or not, answers as a walk over all the buckets would.
TEST(ResourceBucketTest, BucketInForceAgreesWithAWalkOverEveryLayout) {
  const Date jan = day(2024, 1, 1);
  struct Layout {
    const char* label;
    std::vector<Date> starts;
  };
  // The crowded layouts make a guess from even spacing miss. With starts at offsets 0, 1, 2 and
  // 30, even spacing means steps of 10 days, so offset 15 suggests index 1 while the right bucket
  // is index 2. With 0, 28, 29 and 30, offset 25 suggests index 2 but index 0 is right. The last
  // layout has the widest span of dates that the guess must cope with.
  const Layout layouts[] = {
      {"one bucket", {jan}},
      {"daily", {jan, jan.add_days(1), jan.add_days(2), jan.add_days(3), jan.add_days(4)}},
      {"weekly", {jan, jan.add_days(7), jan.add_days(14), jan.add_days(21)}},
      {"crowded at the start", {jan, jan.add_days(1), jan.add_days(2), jan.add_days(30)}},
      {"crowded at the end", {jan, jan.add_days(28), jan.add_days(29), jan.add_days(30)}},
      {"a gap in the middle", {jan, jan.add_days(1), jan.add_days(20), jan.add_days(21)}},
      {"from the first to the last representable day", {Date::min(), jan, Date::max()}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    Resource resource = resource_with({});
    for (size_t index = 0; index < layout.starts.size(); ++index) {
      // Each bucket's capacity is its position plus one, so the number found tells which bucket it
      // was, and 0 is left free to mean none.
      resource.set_capacity(layout.starts[index], static_cast<double>(index + 1));
    }
    // The capacity of the latest bucket starting on or before the date; 0: none.
    const auto walked = [&](Date date) {
      double found = 0.0;
      for (size_t index = 0; index < layout.starts.size(); ++index) {
        // Overwriting the value at each match ends with the latest bucket only because every
        // layout lists its starts in ascending order.
        if (layout.starts[index] <= date) found = static_cast<double>(index + 1);
      }
      return found;
    };
    std::vector<Date> dates = {Date::min(), Date::max()};
    // Covers each day from three before the first start in January to three after offset 30, the
    // furthest start of the compact layouts.
    for (int64_t offset = -3; offset <= 33; ++offset) dates.push_back(jan.add_days(offset));
    for (const Date date : dates) {
      SCOPED_TRACE(date.to_string());
      const CapacityBucketValue* bucket = resource.bucket_in_force(date);
      EXPECT_EQ(bucket == nullptr ? 0.0 : bucket->available_capacity, walked(date));
      // Without windows, and with every bucket holding at least 1, the search has no reason to
      // move to an earlier bucket, so it must agree with the lookup.
      const std::optional<DayAndBucket> free =
          resource.find_day_and_bucket_with_available_capacity(date, {});
      EXPECT_EQ(free ? free->available_capacity : 0.0, walked(date));
    }
  }
}

TEST(ResourceBucketTest, SettingCapacityReplacesTheWholeBucket) {
  Resource resource = resource_with({});
  resource.set_capacity(day(2024, 1, 1), 100);
  {
    const CapacityBucketValue& bucket = resource.capacities.at(day(2024, 1, 1));
    EXPECT_EQ(bucket.available_capacity, 100);
    EXPECT_EQ(bucket.original_capacity, 100);
    // A plain set_capacity gives the bucket a line utilization of 1.0.
    EXPECT_EQ(resource.line_utilization_in_force(day(2024, 1, 1)), 1.0);
  }
  // Books 30 on January 9, which falls in the bucket of January 1. Available is now 70 and
  // original still 100, so the next call has to replace two different numbers.
  ASSERT_TRUE(resource.add_capacity(day(2024, 1, 9), -30).ok());
  EXPECT_EQ(resource.capacities.at(day(2024, 1, 1)).available_capacity, 70);

  resource.set_capacity_with_line_utilization(day(2024, 1, 1), 50, 0.85);
  // The start date is the key: setting it again must not add a second bucket.
  ASSERT_EQ(resource.capacities.size(), 1u);
  const CapacityBucketValue& bucket = resource.capacities.at(day(2024, 1, 1));
  EXPECT_EQ(bucket.available_capacity, 50);
  EXPECT_EQ(bucket.original_capacity, 50);
  EXPECT_EQ(resource.line_utilization_in_force(day(2024, 1, 1)), 0.85);

  // The utilization of 0.85 is not carried over when the capacity is set again without one.
  resource.set_capacity(day(2024, 1, 1), 40);
  EXPECT_EQ(resource.line_utilization_in_force(day(2024, 1, 1)), 1.0);
}

TEST(ResourceBucketTest, AddCapacityChangesTheBucketInForceOnly) {
  // One change of capacity, tried on fresh buckets of 10 from January and 20 from February.
  struct Case {
    std::string_view label;
    Date date;
    double quantity;
    bool ok;
    double january, february;   // available afterwards
    std::optional<double> had;  // the bucket's capacity before a change that was made
  };
  const std::optional<double> kNone;
  // A change of at most 1e-6 either way is ignored and counts as a success, even where there is no
  // bucket, as on 2023-12-31. The next size up, 2e-6, is applied. Larger changes are added without
  // limits: 10 - 25 gives -15, and 10 + 25 gives 35 although the original was 10.
  const Case cases[] = {
      {"use in January", day(2024, 1, 15), -4, true, 6, 20, 10},
      {"use on February's first day", day(2024, 2, 1), -4, true, 10, 16, 20},
      {"use far in the future", day(2099, 1, 1), -4, true, 10, 16, 20},
      {"give back", day(2024, 1, 1), 2.5, true, 12.5, 20, 10},
      {"no cap below zero", day(2024, 1, 15), -25, true, -15, 20, 10},
      {"no cap above the original", day(2024, 1, 15), 25, true, 35, 20, 10},
      {"before the first bucket", day(2023, 12, 31), -4, false, 10, 20, kNone},
      {"tiny use before the first bucket", day(2023, 12, 31), -1e-6, true, 10, 20, kNone},
      {"tiny give-back before the first bucket", day(2023, 12, 31), 1e-6, true, 10, 20, kNone},
      {"tiny use in a bucket", day(2024, 1, 15), -1e-6, true, 10, 20, kNone},
      {"just above the tolerance", day(2024, 1, 15), -2e-6, true, 10 - 2e-6, 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Resource resource = resource_with({{day(2024, 1, 1), 10}, {day(2024, 2, 1), 20}});
    const Result<void> result = resource.add_capacity(c.date, c.quantity);
    EXPECT_EQ(result.ok(), c.ok);
    if (!c.ok) {
      // The text of the error is compared exactly, so rewording it breaks this test.
      EXPECT_EQ(result.error(), "No capacity bucket found for the given date");
    }
    // Both buckets are checked in each case, so a change that reaches the wrong one is noticed.
    EXPECT_EQ(resource.capacities.at(day(2024, 1, 1)).available_capacity, c.january);
    EXPECT_EQ(resource.capacities.at(day(2024, 2, 1)).available_capacity, c.february);
    // Booking and giving back touch only the available capacity; the original stays as it was set.
    EXPECT_EQ(resource.capacities.at(day(2024, 1, 1)).original_capacity, 10);
    EXPECT_EQ(resource.capacities.at(day(2024, 2, 1)).original_capacity, 20);

    // The booking form changes the same bucket and answers what it had instead of a failure.
    Resource booked = resource_with({{day(2024, 1, 1), 10}, {day(2024, 2, 1), 20}});
    // An empty answer has two causes, a date without a bucket and a change too small to be made,
    // so it does not by itself mean failure. Otherwise it is the capacity before the change: using
    // 4 in January answers 10 and leaves 6.
    EXPECT_EQ(booked.change_available_capacity(c.date, c.quantity), c.had);
    EXPECT_EQ(booked.capacities.at(day(2024, 1, 1)).available_capacity, c.january);
    EXPECT_EQ(booked.capacities.at(day(2024, 2, 1)).available_capacity, c.february);
  }
  Resource empty = resource_with({});
  EXPECT_EQ(empty.add_capacity(day(2024, 1, 1), -1).error(),
            "No capacity bucket found for the given date");
  // A failed change must not create a bucket on the way.
  EXPECT_TRUE(empty.capacities.empty());
}

TEST(ResourceSearchTest, FindsTheLatestFreeDayWithinTheWindows) {
  // Comparisons with NaN are false, so a bucket holding it must be passed over rather than taken
  // as having capacity.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The end reported for a bucket that no other follows. Ends are excluded, so the latest day such
  // a bucket can offer is 9999-12-30.
  const Date kEnd = day(9999, 12, 31);
  struct Case {
    std::string_view label;
    std::vector<std::pair<Date, double>> buckets;
    Date date;
    std::vector<EffectivePeriod> windows;
    // Expected day, bucket start, bucket end and available capacity; no day: nothing found.
    std::optional<Date> day;
    // Cases that expect nothing leave these fields out; they are not looked at then.
    Date start, end;
    double available;
  };
  const std::vector<std::pair<Date, double>> jan_full_feb_empty = {{day(2024, 1, 1), 10},
                                                                   {day(2024, 2, 1), 0}};
  const std::vector<std::pair<Date, double>> only_january = {{day(2024, 1, 1), 10}};
  // A bucket qualifies from 0.000001 upwards, so 0.0000009 does not. From March 15 the empty
  // February bucket is skipped, and January's, which ends before February 1, offers January 31.
  // With windows of January 5 to 8 and 10 to 12, the candidates are January 7 and 11 and the later
  // one wins. A window till February 1 ends on January 31, before February's bucket, so the search
  // goes on to January's bucket.
  const Case cases[] = {
      {"an empty bucket is skipped",
       jan_full_feb_empty,
       day(2024, 3, 15),
       {},
       day(2024, 1, 31),
       day(2024, 1, 1),
       day(2024, 2, 1),
       10},
      {"the date itself in the bucket in force",
       jan_full_feb_empty,
       day(2024, 1, 20),
       {},
       day(2024, 1, 20),
       day(2024, 1, 1),
       day(2024, 2, 1),
       10},
      {"the last bucket ends at the end of time",
       only_january,
       day(2025, 6, 1),
       {},
       day(2025, 6, 1),
       day(2024, 1, 1),
       kEnd,
       10},
      {"the last day searched is the day before the end of time",
       only_january,
       Date::max(),
       {},
       day(9999, 12, 30),
       day(2024, 1, 1),
       kEnd,
       10},
      {"before the first bucket", jan_full_feb_empty, day(2023, 12, 31), {}, std::nullopt},
      {"no bucket at all", {}, day(2024, 1, 1), {}, std::nullopt},
      {"every bucket used up",
       {{day(2024, 1, 1), 0.0000009}, {day(2024, 2, 1), -3}, {day(2024, 3, 1), kNaN}},
       day(2024, 4, 1),
       {},
       std::nullopt},
      {"exactly the tolerance qualifies",
       {{day(2024, 1, 1), 0.000001}},
       day(2024, 1, 5),
       {},
       day(2024, 1, 5),
       day(2024, 1, 1),
       kEnd,
       0.000001},
      {"a window wholly after the date",
       jan_full_feb_empty,
       day(2024, 1, 20),
       {window(day(2024, 1, 25), kOpen)},
       std::nullopt},
      {"a window's till is excluded",
       only_january,
       day(2024, 1, 20),
       {window(kOpen, day(2024, 1, 20))},
       day(2024, 1, 19),
       day(2024, 1, 1),
       kEnd,
       10},
      {"a window without bounds admits every day",
       only_january,
       day(2024, 1, 20),
       {window(kOpen, kOpen)},
       day(2024, 1, 20),
       day(2024, 1, 1),
       kEnd,
       10},
      {"a window's from is included",
       only_january,
       day(2024, 1, 20),
       {window(day(2024, 1, 20), day(2024, 1, 21))},
       day(2024, 1, 20),
       day(2024, 1, 1),
       kEnd,
       10},
      {"the latest day of any window, whatever the list order",
       only_january,
       day(2024, 1, 20),
       {window(day(2024, 1, 5), day(2024, 1, 8)), window(day(2024, 1, 10), day(2024, 1, 12))},
       day(2024, 1, 11),
       day(2024, 1, 1),
       kEnd,
       10},
      {"a window before the bucket moves on to an earlier bucket",
       {{day(2024, 1, 1), 10}, {day(2024, 2, 1), 5}},
       day(2024, 2, 20),
       {window(kOpen, day(2024, 2, 1))},
       day(2024, 1, 31),
       day(2024, 1, 1),
       day(2024, 2, 1),
       10},
      {"past an empty bucket into a window of an earlier one",
       {{day(2024, 1, 1), 10}, {day(2024, 2, 1), 0}, {day(2024, 3, 1), 5}},
       day(2024, 3, 10),
       {window(day(2024, 1, 10), day(2024, 1, 15))},
       day(2024, 1, 14),
       day(2024, 1, 1),
       day(2024, 2, 1),
       10},
      {"a window before the first bucket",
       only_january,
       day(2024, 1, 20),
       {window(kOpen, day(2024, 1, 1))},
       std::nullopt},
      {"a bucket at the first representable day",
       {{Date::min(), 4}},
       day(2024, 1, 20),
       {window(day(2024, 2, 1), kOpen)},
       std::nullopt},
      {"the first representable day itself",
       {{Date::min(), 4}},
       day(2024, 1, 20),
       {window(kOpen, Date::min().add_days(1))},
       Date::min(),
       Date::min(),
       kEnd,
       4},
  };
  // The cases at Date::min() check the lower edge: with no earlier day to go back to, the search
  // has to end without a result instead of stepping out of the range of dates.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Resource resource = resource_with(c.buckets);
    // The day found lies in the bucket and in one window, and is not after the given date. An
    // empty list of windows admits every day.
    const std::optional<DayAndBucket> found =
        resource.find_day_and_bucket_with_available_capacity(c.date, c.windows);
    ASSERT_EQ(found.has_value(), c.day.has_value());
    // Both sides agree that there is no day, so there is nothing more to compare.
    if (!found) continue;
    EXPECT_EQ(found->day, *c.day);
    EXPECT_EQ(found->start_date, c.start);
    EXPECT_EQ(found->end_date, c.end);
    EXPECT_EQ(found->available_capacity, c.available);
    // Nothing has been booked here, so the original capacity equals the available one.
    EXPECT_EQ(found->original_capacity, c.available);
  }
}

TEST(ResourceSearchTest, ReportsTheBucketsCapacityAsItStandsNow) {
  Resource resource = resource_with({{day(2024, 1, 1), 10}});
  ASSERT_TRUE(resource.add_capacity(day(2024, 1, 3), -4).ok());
  // January 9 falls in the same bucket as the booking on January 3: capacity belongs to the whole
  // bucket, not to single days, so 10 - 4 leaves 6 for both dates.
  const auto found = resource.find_day_and_bucket_with_available_capacity(day(2024, 1, 9), {});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->available_capacity, 6);
  EXPECT_EQ(found->original_capacity, 10);
  // Used up: the search no longer finds it.
  ASSERT_TRUE(resource.add_capacity(day(2024, 1, 3), -6).ok());
  EXPECT_FALSE(resource.find_day_and_bucket_with_available_capacity(day(2024, 1, 9), {}));
}

TEST(ResourceBucketTest, CapacityBucketRowsEndWhereTheNextBucketStarts) {
  Resource resource = resource_with({{day(2024, 1, 1), 100}, {day(2024, 2, 1), 50}});
  resource.set_capacity_with_line_utilization(day(2024, 3, 1), 80, 0.85);
  // Falls in February's bucket, whose row then shows 50 - 20 = 30 available beside the original
  // 50.
  ASSERT_TRUE(resource.add_capacity(day(2024, 2, 2), -20).ok());
  const std::vector<CapacityBucket> rows = resource.capacity_buckets();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].start_date, day(2024, 1, 1));
  EXPECT_EQ(rows[0].end_date, day(2024, 2, 1));
  EXPECT_EQ(rows[1].end_date, day(2024, 3, 1));
  EXPECT_EQ(rows[1].available_capacity, 30);
  EXPECT_EQ(rows[1].original_capacity, 50);
  // The last row has no next bucket to take its end from, so it gets the fixed date that is
  // printed as the infinite future.
  EXPECT_EQ(rows[2].end_date, day(9999, 12, 31));
  EXPECT_EQ(rows[2].line_utilization, 0.85);
  EXPECT_EQ(capacity_end_text(rows[1].end_date), "2024-03-01");
  EXPECT_EQ(capacity_end_text(rows[2].end_date), "INF FUTURE");

  // The open end is the date 9999-12-31, so a bucket followed by one starting then shows it too.
  const Resource at_the_end = resource_with({{day(2024, 1, 1), 1}, {day(9999, 12, 31), 1}});
  // The rows are a temporary that lives until this statement ends, long enough to read the date of
  // its first row.
  EXPECT_EQ(capacity_end_text(at_the_end.capacity_buckets().front().end_date), "INF FUTURE");
}

// Every column is padded, the last one too.
constexpr std::string_view kTableHeading =
    "Start Date   End Date     Avail Capacity    Orig Capacity     Line Utilization \n"
    "--------------------------------------------------------------------------------\n";

TEST(ResourcePrintTest, WritesOneRowPerBucketWithTheLastEndingInTheInfiniteFuture) {
  // The table is written only if the log level lets Info through. Each print test sets the level
  // itself and so does not depend on which test ran before.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Resource resource = resource_with({{day(2024, 1, 1), 100}, {day(2024, 2, 1), 50}});
  // Numbers are printed with two decimals. 1234.567 becomes 1234.57, but 0.855 becomes 0.85,
  // because the closest double lies just below 0.855.
  resource.set_capacity_with_line_utilization(day(2024, 3, 1), 1234.567, 0.855);
  // Takes more than the bucket has, 100 - 100.25 = -0.25, so that the row shows a negative number
  // within its column.
  ASSERT_TRUE(resource.add_capacity(day(2024, 1, 5), -100.25).ok());
  EXPECT_EQ(
      capture_stdout([&] { resource.print_all_capacity_buckets(); }),
      std::string(kTableHeading) +
          "2024-01-01   2024-02-01   -0.25             100.00            1.00             \n"
          "2024-02-01   2024-03-01   50.00             50.00             1.00             \n"
          "2024-03-01   INF FUTURE   1234.57           1234.57           0.85             \n");

  const Resource single = resource_with({{day(2024, 5, 1), 7}});
  EXPECT_EQ(
      capture_stdout([&] { single.print_all_capacity_buckets(); }),
      std::string(kTableHeading) +
          "2024-05-01   INF FUTURE   7.00              7.00              1.00             \n");

  const Resource empty = resource_with({});
  // The heading is printed even when there are no rows.
  EXPECT_EQ(capture_stdout([&] { empty.print_all_capacity_buckets(); }), kTableHeading);
}

TEST(ResourcePrintTest, WritesNothingBelowInfoLevel) {
  ASSERT_TRUE(test_logger::use(log::Level::Warn));
  const Resource resource = resource_with({{day(2024, 1, 1), 100}});
  // The resource has a bucket, so the empty output is due to the level alone; the heading is held
  // back as well.
  EXPECT_EQ(capture_stdout([&] { resource.print_all_capacity_buckets(); }), "");
}

}  // namespace
}  // namespace supply
