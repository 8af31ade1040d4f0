#pragma once
// A name index that finds through a flat hash map and lists in the order a libstdc++
// std::unordered_map of the same hash would list the same insertions. SKUs and demands were
// always listed in that node map's order (planning walks them in it, and callers see it), but a
// node map allocates a node per name and walks scattered nodes on every lookup, which stops
// scaling once the names outgrow the caches.
//
// The order is kept without nodes and without following links. A node map's list is made of
// its buckets' runs: an entry joins the front of its bucket's run, or, when its bucket is empty,
// the front of the list; a rehash walks the list in order and joins each entry the same way
// under the new bucket count. So from the sequence of entries in the order they joined since
// the last rehash (the walk, then the insertions after it), the list is those entries grouped
// by bucket, the groups in the reverse order of their first member, each group's members in
// reverse. The index keeps that sequence and groups it when asked for the order and at each
// rehash (with the node map's rehash policy), in passes over arrays rather than along a list:
// nothing is done per insertion beyond appending, and no walk waits on the entry it reads.
// Entries are never removed.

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
        joined_(other.joined_),
        bucket_count_(other.bucket_count_),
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
    const auto entry = static_cast<uint32_t>(codes_.size());
    // The lookup set hashes and compares the entry by what is kept for it, so that goes first.
    codes_.push_back(key.code);
    names_.push_back(key.name);
    if (!lookup_.insert(entry).second) {
      codes_.pop_back();
      names_.pop_back();
      return false;
    }
    assert(id.index() == entry);
    (void)id;
    const auto rehash = policy_._M_need_rehash(bucket_count_, entry, 1);
    if (rehash.first) {
      joined_ = listed();
      bucket_count_ = rehash.second;
    }
    joined_.push_back(entry);
    return true;
  }

  // Makes room for `count` more entries. The listing order does not depend on it: the order's
  // buckets grow as they would without it.
  void reserve(size_t count) {
    const size_t total = codes_.size() + count;
    codes_.reserve(total);
    names_.reserve(total);
    joined_.reserve(total);
    lookup_.reserve(total);
  }

  // Calls visit(id) for every entry in the node map's order.
  template <class Visit>
  void visit_in_order(Visit&& visit) const {
    for (const uint32_t entry : listed()) visit(IdT(entry));
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The entries in the node map's order: joined_ grouped by bucket (see the top of the file).
  // Each pass reads one array in order and the others at random, a fixed distance ahead of
  // where it asks them to be fetched.
  std::vector<uint32_t> listed() const {
    constexpr size_t kAhead = 16;
    const size_t count = joined_.size();
    // Each entry's bucket.
    std::vector<uint32_t> group_at(count);
    for (size_t at = 0; at < count; ++at) {
      if (at + kAhead < count) __builtin_prefetch(&codes_[joined_[at + kAhead]]);
      group_at[at] = static_cast<uint32_t>(codes_[joined_[at]] % bucket_count_);
    }
    // Each bucket's group, numbered in the order of first members, and its size.
    std::vector<uint32_t> group_of(bucket_count_, kNone);
    std::vector<uint32_t> group_ends;
    for (size_t at = 0; at < count; ++at) {
      if (at + kAhead < count) __builtin_prefetch(&group_of[group_at[at + kAhead]]);
      uint32_t& group = group_of[group_at[at]];
      if (group == kNone) {
        group = static_cast<uint32_t>(group_ends.size());
        group_ends.push_back(0);
      }
      ++group_ends[group];
      group_at[at] = group;
    }
    // Laid out from the back: the first group ends the list, each group's first member last.
    size_t end = count;
    for (uint32_t& group_end : group_ends) {
      const size_t members = group_end;
      group_end = static_cast<uint32_t>(end);
      end -= members;
    }
    std::vector<uint32_t> order(count);
    for (size_t at = 0; at < count; ++at) {
      if (at + kAhead < count) __builtin_prefetch(&group_ends[group_at[at + kAhead]]);
      order[--group_ends[group_at[at]]] = joined_[at];
    }
    return order;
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
    bool operator()(uint32_t a, uint32_t b) const {
      return a == b ||
             (index->codes_[a] == index->codes_[b] && index->names_[a] == index->names_[b]);
    }
    bool operator()(const HashedName& key, uint32_t entry) const {
      return index->names_[entry] == key.name;
    }
    bool operator()(uint32_t entry, const HashedName& key) const { return (*this)(key, entry); }
  };
  using Lookup = boost::unordered_flat_set<uint32_t, EntryHash, EntryEqual>;

  // Per entry, in the order added: the name's hash and the name.
  std::vector<size_t> codes_;
  std::vector<std::string_view> names_;
  // The entries in the order they joined the list since the last rehash.
  std::vector<uint32_t> joined_;
  size_t bucket_count_ = 1;
  std::__detail::_Prime_rehash_policy policy_;
  Lookup lookup_{0, EntryHash{this}, EntryEqual{this}};
};

}  // namespace supply
