// Times the inventory profile's hot queries (walked on short profiles, indexed on long ones)
// against the plain walk over a map of the same changes, on the same stream of changes and
// queries, and checks that both give the same bits.
//
//   inventory_profile_bench [scale]   (scale multiplies the operation counts; default 1)

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "models/inventory_profile.h"

namespace {

using supply::Date;
using supply::InventoryProfile;
using Profile = std::map<Date, double>;

// The reference: every query walks the map from its first entry.
struct WalkedProfile {
  Profile profile;

  void add_inventory(Date date, double quantity) {
    if (std::abs(quantity) <= 1e-6) return;
    profile.try_emplace(date, 0.0).first->second += quantity;
  }

  double get_available_inventory(Date date) const {
    double running = 0.0;
    auto entry = profile.begin();
    for (; entry != profile.end() && entry->first <= date; ++entry) running += entry->second;
    double smallest = running;
    for (; entry != profile.end(); ++entry) {
      running += entry->second;
      smallest = std::min(smallest, running);
    }
    return std::max(smallest, 0.0);
  }

  std::optional<std::pair<Date, double>> next_shortage_date(Date date) const {
    double running = 0.0;
    auto entry = profile.begin();
    for (; entry != profile.end() && entry->first <= date; ++entry) running += entry->second;
    for (; entry != profile.end(); ++entry) {
      running += entry->second;
      if (running < -1e-6) return std::pair{entry->first, running};
    }
    return std::nullopt;
  }
};

enum class Kind { Query, Add };

struct Op {
  Kind kind;
  Date date;
  double quantity;
};

// `setup` loads the profile before the clock starts; `ops` are timed.
struct Workload {
  const char* name;
  size_t entries;
  std::vector<Op> setup;
  std::vector<Op> ops;
};

const Date kStart = Date::from_ymd(2024, 1, 1).value();

// Initial stock: one receipt or issue per day, so that some later dates run short.
std::vector<Op> initial_changes(size_t entries, std::mt19937_64& random) {
  std::vector<Op> ops;
  ops.reserve(entries);
  for (size_t i = 0; i < entries; ++i) {
    const double quantity = static_cast<double>(random() % 2001) * 0.1 - 99.0;
    ops.push_back({Kind::Add, kStart.add_days(static_cast<int64_t>(i)), quantity});
  }
  return ops;
}

// Queries only, at random dates.
Workload queries_only(size_t entries, size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  Workload work{"queries only", entries, initial_changes(entries, random)};
  for (size_t i = 0; i < count; ++i) {
    work.ops.push_back({Kind::Query, kStart.add_days(static_cast<int64_t>(random() % entries))});
  }
  return work;
}

// Each step books one change at a random date (existing or new) and then queries a random date:
// the worst case for the index, which is rebuilt from the change onward.
Workload random_interleaved(size_t entries, size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  Workload work{"random add+query", entries, initial_changes(entries, random)};
  const auto span = static_cast<int64_t>(entries + entries / 4);
  for (size_t i = 0; i < count; ++i) {
    const double quantity = static_cast<double>(random() % 201) * 0.1 - 10.0;
    work.ops.push_back(
        {Kind::Add, kStart.add_days(static_cast<int64_t>(random() % span)), quantity});
    work.ops.push_back({Kind::Query, kStart.add_days(static_cast<int64_t>(random() % span))});
  }
  return work;
}

// Planning in date order: ask at a date, book the issue there and the receipt a few days
// earlier, and sometimes give a proposal back; changes land near the end of the profile.
Workload forward_planning(size_t entries, size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  Workload work{"forward planning", entries, initial_changes(entries, random)};
  for (size_t i = 0; i < count; ++i) {
    const auto offset =
        static_cast<int64_t>(entries - entries / 20 + (i * entries / 10) / count + random() % 5);
    const Date date = kStart.add_days(offset);
    const double quantity = static_cast<double>(random() % 100 + 1) * 0.5;
    work.ops.push_back({Kind::Query, date});
    work.ops.push_back({Kind::Add, date, -quantity});
    work.ops.push_back({Kind::Add, date.add_days(-static_cast<int64_t>(random() % 7)), quantity});
    if (random() % 4 == 0) work.ops.push_back({Kind::Add, date, quantity});  // reset
  }
  return work;
}

struct Outcome {
  double milliseconds;
  uint64_t checksum;
};

uint64_t mix(uint64_t checksum, double value) {
  return (checksum ^ std::bit_cast<uint64_t>(value)) * 0x100000001b3ull;
}

template <class P>
Outcome run(const Workload& work) {
  P profile;
  for (const Op& op : work.setup) profile.add_inventory(op.date, op.quantity);
  uint64_t checksum = 0xcbf29ce484222325ull;
  const auto started = std::chrono::steady_clock::now();
  for (const Op& op : work.ops) {
    if (op.kind == Kind::Add) {
      profile.add_inventory(op.date, op.quantity);
      continue;
    }
    checksum = mix(checksum, profile.get_available_inventory(op.date));
    if (const auto shortage = profile.next_shortage_date(op.date)) {
      checksum = mix(checksum, shortage->second);
      checksum = mix(checksum, static_cast<double>(shortage->first.days_since_epoch()));
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  return {std::chrono::duration<double, std::milli>(elapsed).count(), checksum};
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  auto scaled = [&](size_t count) {
    return std::max<size_t>(1, static_cast<size_t>(static_cast<double>(count) * scale));
  };

  std::vector<Workload> workloads;
  for (const size_t entries : {8u, 32u, 128u, 1000u, 10000u, 100000u}) {
    const size_t steps = scaled(std::min<size_t>(20'000'000 / entries, 100'000));
    workloads.push_back(queries_only(entries, steps, 11));
    workloads.push_back(random_interleaved(entries, steps, 12));
    workloads.push_back(forward_planning(entries, steps, 13));
  }

  std::printf("Each query asks both the available quantity and the next shortage.\n");
  std::printf("%-18s %8s %8s %8s %10s %10s %12s %12s %9s  %s\n", "workload", "entries", "adds",
              "queries", "map ms", "profile ms", "map us/q", "profile us/q", "speed-up",
              "same answers");
  bool all_same = true;
  for (const Workload& work : workloads) {
    size_t adds = 0;
    size_t queries = 0;
    for (const Op& op : work.ops) ++(op.kind == Kind::Add ? adds : queries);
    const Outcome walked = run<WalkedProfile>(work);
    const Outcome profiled = run<InventoryProfile>(work);
    const bool same = walked.checksum == profiled.checksum;
    all_same = all_same && same;
    const double per_query = 1000.0 / static_cast<double>(queries);
    std::printf("%-18s %8zu %8zu %8zu %10.1f %10.1f %12.2f %12.2f %8.1fx  %s\n", work.name,
                work.entries, adds, queries, walked.milliseconds, profiled.milliseconds,
                walked.milliseconds * per_query, profiled.milliseconds * per_query,
                walked.milliseconds / profiled.milliseconds, same ? "yes" : "NO");
  }
  return all_same ? 0 : 1;
}
