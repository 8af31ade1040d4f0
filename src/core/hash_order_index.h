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

#include <boost/unordered/unordered_flat_set.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/registry.h"

namespace supply {

// A name and its hash, taken once for a lookup and the add that may follow it.
struct HashedName {
  std::string_view name;
  size_t code;

  static HashedName of(std::string_view name) { return {name, TextHash{}(name)}; }
};

// Entries are numbered in the order they were added, and the n-th entry's id is IdT(n): the
// index keeps no ids of its own. Each name is hashed once, when it is added (or once for a
// lookup and the add after it, through a HashedName): the lookup set holds entry numbers and
// hashes them by the hash kept per entry, also when it grows.
template <class IdT>
class HashOrderIndex {
 public:
  // Finds and adds a HashedName without hashing it again.
  static constexpr bool kKeepsHashes = true;

  HashOrderIndex() = default;
  // The lookup set's hash and equality read this index's entries, so a copy makes its own.
  HashOrderIndex(const HashOrderIndex& other)
      : codes_(other.codes_),
        names_(other.names_),
        next_(other.next_),
        buckets_(other.buckets_),
        first_(other.first_),
        policy_(other.policy_) {
    lookup_.reserve(codes_.size());
    for (uint32_t entry = 0; entry < codes_.size(); ++entry) lookup_.insert(entry);
  }
  HashOrderIndex& operator=(const HashOrderIndex&) = delete;

  // The id of the name, if the index holds it.
  std::optional<IdT> find(std::string_view name) const { return find(HashedName::of(name)); }
  std::optional<IdT> find(const HashedName& key) const {
    const auto found = lookup_.find(key);
    if (found == lookup_.end()) return std::nullopt;
    return IdT(*found);
  }
  size_t size() const { return codes_.size(); }

  // Adds `name` under `id`, the next entry's id (IdT(size())), unless the index holds it;
  // true when added. The index keeps the view: the name must stay where it is.
  bool emplace(std::string_view name, IdT id) { return emplace(HashedName::of(name), id); }
  bool emplace(const HashedName& key, IdT id) {
    if (lookup_.find(key) != lookup_.end()) return false;
    assert(id.index() == codes_.size());
    (void)id;
    const auto rehash = policy_._M_need_rehash(buckets_.size(), codes_.size(), 1);
    if (rehash.first) relink(rehash.second);
    const auto entry = static_cast<uint32_t>(codes_.size());
    codes_.push_back(key.code);
    names_.push_back(key.name);
    next_.push_back(kNone);
    lookup_.insert(entry);
    link_at_bucket_start(key.code % buckets_.size(), entry);
    return true;
  }

  // Makes room for `count` more entries. The listing order does not depend on it: the order's
  // buckets grow as they would without it.
  void reserve(size_t count) {
    const size_t total = codes_.size() + count;
    codes_.reserve(total);
    names_.reserve(total);
    next_.reserve(total);
    lookup_.reserve(total);
  }

  // Calls visit(id) for every entry in the node map's order.
  template <class Visit>
  void visit_in_order(Visit&& visit) const {
    for (uint32_t entry = first_; entry != kNone; entry = next_[entry]) visit(IdT(entry));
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

  // Hashes and compares entries by their kept hash and name; a HashedName by its own.
  struct EntryHash {
    using is_transparent = void;
    const HashOrderIndex* index;
    size_t operator()(uint32_t entry) const { return index->codes_[entry]; }
    size_t operator()(const HashedName& key) const { return key.code; }
  };
  struct EntryEqual {
    using is_transparent = void;
    const HashOrderIndex* index;
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(const HashedName& key, uint32_t entry) const {
      return index->names_[entry] == key.name;
    }
    bool operator()(uint32_t entry, const HashedName& key) const { return (*this)(key, entry); }
  };
  using Lookup = boost::unordered_flat_set<uint32_t, EntryHash, EntryEqual>;

  // Per entry, in the order added: the name's hash, the name, the next entry in the list.
  std::vector<size_t> codes_;
  std::vector<std::string_view> names_;
  std::vector<uint32_t> next_;
  std::vector<uint32_t> buckets_ = std::vector<uint32_t>(1, kNone);
  uint32_t first_ = kNone;
  std::__detail::_Prime_rehash_policy policy_;
  Lookup lookup_{0, EntryHash{this}, EntryEqual{this}};
};

}  // namespace supply
