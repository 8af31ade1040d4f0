// Times the SKU and demand name index (core/hash_order_index.h) at growing sizes: adding the
// names of the laptop network's demands ("D_<chain>_<day>", room made ahead as the network
// builder makes it) and listing them in the index's order once. Best of a few runs per size;
// a checksum of the order shows that every variant lists alike.
//
//   name_index_bench [entries ...]   (default: 100000 1000000)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hash_order_index.h"
#include "core/ids.h"

namespace {

using Clock = std::chrono::steady_clock;
using EntryId = supply::Id<struct BenchEntryTag>;

struct Figures {
  double add_ms = 0;
  double list_ms = 0;
  uint64_t checksum = 0;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figures run(const std::vector<std::string>& names) {
  Figures figures;
  const Clock::time_point start = Clock::now();
  supply::HashOrderIndex<EntryId> index;
  index.reserve(names.size());
  for (uint32_t entry = 0; entry < names.size(); ++entry) {
    index.emplace(supply::HashedName::of(names[entry]), EntryId(entry));
  }
  figures.add_ms = ms_since(start);
  const Clock::time_point listing = Clock::now();
  index.visit_in_order([&](EntryId id) { figures.checksum = figures.checksum * 31 + id.index(); });
  figures.list_ms = ms_since(listing);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int index = 1; index < argc; ++index)
    sizes.push_back(std::strtoull(argv[index], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};
  constexpr int kRuns = 5;
  std::printf("%10s %10s %10s %12s %20s\n", "entries", "add ms", "list ms", "ns/entry", "checksum");
  for (const size_t size : sizes) {
    std::vector<std::string> names;
    names.reserve(size);
    for (size_t entry = 0; entry < size; ++entry) {
      std::string name = "D_";
      name += std::to_string(entry / 10 + 1);
      name += '_';
      name += std::to_string(entry % 10 + 1);
      names.push_back(std::move(name));
    }
    Figures best = run(names);
    for (int again = 1; again < kRuns; ++again) {
      const Figures figures = run(names);
      best.add_ms = std::min(best.add_ms, figures.add_ms);
      best.list_ms = std::min(best.list_ms, figures.list_ms);
    }
    std::printf("%10zu %10.1f %10.1f %12.1f %20llu\n", size, best.add_ms, best.list_ms,
                (best.add_ms + best.list_ms) * 1e6 / static_cast<double>(size),
                static_cast<unsigned long long>(best.checksum));
  }
  return 0;
}
