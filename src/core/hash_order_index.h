#pragma once
// A name index that finds through a flat hash map and lists in the order a libstdc++
// std::unordered_map of the same hash would list the same insertions. SKUs and demands were
// always listed in that node map's order (planning walks them in it, and callers see it), but a
// node map allocates a node per name and walks scattered nodes on every lookup, which stops
// scaling once the names outgrow the caches.
//
// The order is kept as the node map keeps it, without nodes: one forward list through the
// entries (by position), buckets that point at the entry before their first one, the same
// rehash policy and the same relinking on rehash. Entries are never removed.

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/registry.h"

namespace supply {

template <class IdT>
class HashOrderIndex {
  using Lookup = boost::unordered_flat_map<std::string_view, IdT, TextHash, std::equal_to<>>;

 public:
  using const_iterator = typename Lookup::const_iterator;

  const_iterator find(std::string_view name) const { return lookup_.find(name); }
  const_iterator end() const { return lookup_.end(); }
  size_t size() const { return ids_.size(); }

  // Adds `name` under `id` unless the index holds it; true when added.
  bool emplace(std::string_view name, IdT id) {
    if (!lookup_.try_emplace(name, id).second) return false;
    const size_t code = TextHash{}(name);
    const auto rehash = policy_._M_need_rehash(buckets_.size(), ids_.size(), 1);
    if (rehash.first) relink(rehash.second);
    const auto entry = static_cast<uint32_t>(ids_.size());
    codes_.push_back(code);
    next_.push_back(kNone);
    ids_.push_back(id);
    link_at_bucket_start(code % buckets_.size(), entry);
    return true;
  }

  // Calls visit(id) for every entry in the node map's order.
  template <class Visit>
  void visit_in_order(Visit&& visit) const {
    for (uint32_t entry = first_; entry != kNone; entry = next_[entry]) visit(ids_[entry]);
  }

 private:
  // A bucket holds the entry before its first one: kNone when empty, kBeforeFirst when its
  // first entry heads the list.
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kBeforeFirst = UINT32_MAX - 1;

  uint32_t next_of(uint32_t before) const {
    return before == kBeforeFirst ? first_ : next_[before];
  }
  void set_next(uint32_t before, uint32_t entry) {
    (before == kBeforeFirst ? first_ : next_[before]) = entry;
  }

  // A new entry goes first in its bucket; into an empty bucket, first in the list.
  void link_at_bucket_start(size_t bucket, uint32_t entry) {
    if (buckets_[bucket] != kNone) {
      next_[entry] = next_of(buckets_[bucket]);
      set_next(buckets_[bucket], entry);
      return;
    }
    next_[entry] = first_;
    first_ = entry;
    if (next_[entry] != kNone) buckets_[codes_[next_[entry]] % buckets_.size()] = entry;
    buckets_[bucket] = kBeforeFirst;
  }

  // Spreads the list over `count` buckets, walking it in order as the node map does.
  void relink(size_t count) {
    std::vector<uint32_t> buckets(count, kNone);
    uint32_t entry = first_;
    first_ = kNone;
    size_t first_bucket = 0;
    while (entry != kNone) {
      const uint32_t following = next_[entry];
      const size_t bucket = codes_[entry] % count;
      if (buckets[bucket] == kNone) {
        next_[entry] = first_;
        first_ = entry;
        buckets[bucket] = kBeforeFirst;
        if (next_[entry] != kNone) buckets[first_bucket] = entry;
        first_bucket = bucket;
      } else {
        next_[entry] = next_of(buckets[bucket]);
        set_next(buckets[bucket], entry);
      }
      entry = following;
    }
    buckets_ = std::move(buckets);
  }

  Lookup lookup_;
  // Per entry, in the order added: the name's hash, the next entry in the list, the id.
  std::vector<size_t> codes_;
  std::vector<uint32_t> next_;
  std::vector<IdT> ids_;
  std::vector<uint32_t> buckets_ = std::vector<uint32_t>(1, kNone);
  uint32_t first_ = kNone;
  std::__detail::_Prime_rehash_policy policy_;
};

}  // namespace supply
