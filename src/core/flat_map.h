#pragma once
// A map kept as one sorted array of (key, value) pairs: the part of std::map's interface the
// model uses, in a fraction of the memory (no node per entry) and with lookups that walk one
// block. Entries usually arrive in key order, which appends; an insertion in the middle moves
// the entries after it, so it suits small maps that change rarely and are read often. Any
// insertion may move every entry: references into the map last until the next insertion.
// Keys are not const as in std::map (the array must be assignable): do not change them
// through an iterator.

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace supply {

template <class Key, class Value>
class FlatMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using reverse_iterator = typename std::vector<value_type>::reverse_iterator;
  using const_reverse_iterator = typename std::vector<value_type>::const_reverse_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  reverse_iterator rbegin() { return entries_.rbegin(); }
  reverse_iterator rend() { return entries_.rend(); }
  const_reverse_iterator rbegin() const { return entries_.rbegin(); }
  const_reverse_iterator rend() const { return entries_.rend(); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  void reserve(size_t entries) { entries_.reserve(entries); }

  // The first entry whose key is greater than `key`.
  iterator upper_bound(const Key& key) {
    return std::upper_bound(entries_.begin(), entries_.end(), key, key_before_entry);
  }
  const_iterator upper_bound(const Key& key) const {
    return std::upper_bound(entries_.begin(), entries_.end(), key, key_before_entry);
  }
  // The first entry whose key is not less than `key`.
  iterator lower_bound(const Key& key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key, entry_before_key);
  }
  const_iterator lower_bound(const Key& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key, entry_before_key);
  }

  iterator find(const Key& key) {
    const iterator found = lower_bound(key);
    return found != end() && found->first == key ? found : end();
  }
  const_iterator find(const Key& key) const {
    const const_iterator found = lower_bound(key);
    return found != end() && found->first == key ? found : end();
  }

  // The value under `key`; std::out_of_range when there is none, as std::map::at.
  Value& at(const Key& key) { return const_cast<Value&>(std::as_const(*this).at(key)); }
  const Value& at(const Key& key) const {
    const const_iterator found = find(key);
    if (found == end()) throw std::out_of_range("FlatMap::at: no entry under the key");
    return found->second;
  }

  // Sets the value under `key`; true when the entry is new.
  std::pair<iterator, bool> insert_or_assign(const Key& key, Value value) {
    if (entries_.empty() || entries_.back().first < key) {
      entries_.emplace_back(key, std::move(value));
      return {std::prev(entries_.end()), true};
    }
    const iterator found = lower_bound(key);
    if (found != end() && found->first == key) {
      found->second = std::move(value);
      return {found, false};
    }
    return {entries_.emplace(found, key, std::move(value)), true};
  }

 private:
  static bool key_before_entry(const Key& key, const value_type& entry) {
    return key < entry.first;
  }
  static bool entry_before_key(const value_type& entry, const Key& key) {
    return entry.first < key;
  }

  std::vector<value_type> entries_;  // sorted by key, keys distinct
};

}  // namespace supply
