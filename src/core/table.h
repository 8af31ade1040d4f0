#pragma once
// One kind's rows in a network: row i holds the object of id i, in the order the objects were
// added, and each row's name, interned once: the names are stored back to back (core/
// name_arena.h), listed in id order, and the index from name to id points into them. The index
// is for the API boundary (lookups by name); code that already holds an id reaches the row
// directly, and listings read the names in id order.
//
// The index is a flat hash map unless a kind names another: a kind whose listing order feeds
// planning or is shown to callers lists in the order of the node map it was always listed
// from (core/hash_order_index.h).
//
// A copy of a table shares its index with the original until either adds a row: copying an
// index copies every entry, and a scenario copy rarely adds to what it copied. A
// shared index is never changed; the first table to add to it takes a copy of its own.

#include <boost/unordered/unordered_flat_map.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/hash_order_index.h"
#include "core/locked.h"
#include "core/name_arena.h"
#include "core/registry.h"

namespace supply {

template <class IdT>
using FlatNameIndex = boost::unordered_flat_map<std::string_view, IdT, TextHash, std::equal_to<>>;

template <class T, class IdT, class NameIndex = FlatNameIndex<IdT>>
class Table {
 public:
  Table() = default;
  // The index points into the table's names, so a table moves, and is copied only by copy().
  Table(Table&& other) noexcept { take(other); }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // The id the next added row will get, so an object can carry it before it is shared.
  IdT next_id() const { return IdT(static_cast<uint32_t>(rows_.size())); }

  // The row named `name`, or null.
  Shared<T> find(std::string_view name) const { return row_or_null(find_id(name)); }
  // The same for a name hashed already: an index that keeps hashes uses it.
  Shared<T> find(const HashedName& name) const { return row_or_null(find_id(name)); }

  // The id of the row named `name`, if the table holds one.
  std::optional<IdT> find_id(std::string_view name) const {
    if constexpr (kKeepsHashes) {
      return find_id(HashedName::of(name));
    } else {
      if (!index_) return std::nullopt;
      const auto entry = index_->find(name);
      if (entry == index_->end()) return std::nullopt;
      return entry->second;
    }
  }
  std::optional<IdT> find_id(const HashedName& name) const {
    if constexpr (kKeepsHashes) {
      if (!index_) return std::nullopt;
      return index_->find(name);
    } else {
      return find_id(name.name);
    }
  }

  // Adds `row` under `name`, which the table must not hold yet; returns the row's id.
  IdT add(std::string_view name, Shared<T> row) {
    if constexpr (kKeepsHashes) {
      return add(HashedName::of(name), std::move(row));
    } else {
      return add_stored(
          name, std::move(row),
          [](NameIndex& index, std::string_view stored, IdT id) { index.emplace(stored, id); });
    }
  }
  IdT add(const HashedName& name, Shared<T> row) {
    if constexpr (kKeepsHashes) {
      return add_stored(name.name, std::move(row),
                        [&](NameIndex& index, std::string_view stored, IdT id) {
                          index.emplace(HashedName{stored, name.code}, id);
                        });
    } else {
      return add(name.name, std::move(row));
    }
  }

  // The row named `name`, or, when the table holds none, the row make(id) answers, added under
  // the name with the id it is given (next_id()); true when added. A name is hashed and looked
  // up once for both: a flat index stores the name and places it in one step, and takes the
  // stored name back when it was there already. A throw from make() adds nothing.
  template <class Make>
  std::pair<Shared<T>, bool> find_or_add(std::string_view name, Make&& make) {
    if constexpr (kKeepsHashes) {
      const HashedName hashed = HashedName::of(name);
      if (Shared<T> found = find(hashed)) return {std::move(found), false};
      Shared<T> made = make(next_id());
      add(hashed, made);
      return {std::move(made), true};
    } else {
      // An index shared with a copy is copied by the first add only, not by a lookup.
      if (!index_ || index_shared_.load(std::memory_order_relaxed)) {
        if (Shared<T> found = find(name)) return {std::move(found), false};
      }
      NameIndex& index = own_index();
      const std::string_view stored = arena_.store(name);
      const auto [entry, added] = index.try_emplace(stored, next_id());
      if (!added) {
        arena_.unstore(stored);
        return {rows_[entry->second.index()], false};
      }
      Shared<T> made;
      try {
        made = make(entry->second);
        rows_.push_back(made);
        names_.push_back(stored);
      } catch (...) {
        if (rows_.size() > names_.size()) rows_.pop_back();
        index.erase(entry);
        arena_.unstore(stored);
        throw;
      }
      order_is_current_.store(false, std::memory_order_relaxed);
      return {std::move(made), true};
    }
  }

  // A copy holding the same rows under the same names and ids. The names are shared rather
  // than stored again and so is the index (until either table adds a row), so the copy lists
  // exactly as this table does and grows as it would. Readers of this table may take copies.
  Table copy() const { return copy_with_rows(rows_); }

  // A copy of the table (as copy()) holding `rows` instead of its rows, one for each: the row
  // of id i is rows[i].
  Table copy_with_rows(std::vector<Shared<T>> rows) const {
    Table copied;
    copied.rows_ = std::move(rows);
    copied.arena_ = arena_.share();
    copied.names_ = names_;
    copied.index_ = index_;
    if (index_) {
      index_shared_.store(true, std::memory_order_relaxed);
      copied.index_shared_.store(true, std::memory_order_relaxed);
    }
    copied.order_ = index_order();
    copied.order_is_current_.store(true, std::memory_order_relaxed);
    return copied;
  }

  // Puts `rows` in place of the table's rows, one for each, the row of id i for row i; names
  // and ids stay. Returns the rows it held.
  std::vector<Shared<T>> swap_rows(std::vector<Shared<T>> rows) {
    rows_.swap(rows);
    return rows;
  }

  // Makes room for `count` more rows. The index makes room too, unless it is shared with a copy
  // or lists in its own order and keeps that order only by growing as it would without this (a
  // node map: its buckets are its order). One that keeps the order apart from its lookup grows
  // the order as before, and a flat index's order (of its buckets) is never listed.
  void reserve(size_t count) {
    rows_.reserve(rows_.size() + count);
    names_.reserve(names_.size() + count);
    if (index_shared_.load(std::memory_order_relaxed)) return;
    if constexpr (kKeepsHashes) {
      own_index().reserve(count);
    } else if constexpr (std::is_same_v<NameIndex, FlatNameIndex<IdT>>) {
      NameIndex& index = own_index();
      index.reserve(index.size() + count);
    }
  }

  const Shared<T>& row(IdT id) const { return rows_[id.index()]; }
  // The name the row was added under.
  std::string_view name(IdT id) const { return names_[id.index()]; }
  // Every row in id order.
  const std::vector<Shared<T>>& rows() const { return rows_; }
  // Every row's name in id order.
  const std::vector<std::string_view>& names() const { return names_; }
  // Every row's id in the order of the name index. Walking a node map's list visits nodes
  // scattered over the heap, so the order is kept once per change of the table; readers that
  // share the table's read lock may ask for it together.
  const std::vector<IdT>& index_order() const {
    if (!order_is_current_.load(std::memory_order_acquire)) {
      std::lock_guard guard(order_mutex_);
      if (!order_is_current_.load(std::memory_order_relaxed)) {
        order_.clear();
        order_.reserve(rows_.size());
        if (index_) {
          if constexpr (requires { index_->visit_in_order([](IdT) {}); }) {
            index_->visit_in_order([&](IdT id) { order_.push_back(id); });
          } else {
            for (const auto& entry : *index_) order_.push_back(entry.second);
          }
        }
        order_is_current_.store(true, std::memory_order_release);
      }
    }
    return order_;
  }
  // Every row in the order of the name index.
  std::vector<Shared<T>> rows_in_index_order() const {
    std::vector<Shared<T>> listed;
    listed.reserve(rows_.size());
    for (IdT id : index_order()) listed.push_back(rows_[id.index()]);
    return listed;
  }
  // Calls visit(name, id) for every row in the order of the name index.
  template <class Visit>
  void for_each_in_index_order(Visit&& visit) const {
    for (IdT id : index_order()) visit(names_[id.index()], id);
  }
  // Every row's name in the order of the name index.
  std::vector<std::string_view> names_in_index_order() const {
    std::vector<std::string_view> listed;
    listed.reserve(rows_.size());
    for (IdT id : index_order()) listed.push_back(names_[id.index()]);
    return listed;
  }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // Forgets every row: later rows are numbered from 0 again, and listed as in a new table (a
  // cleared node map would keep its buckets, and with them another order).
  void clear() {
    index_.reset();
    index_shared_.store(false, std::memory_order_relaxed);
    rows_.clear();
    names_.clear();
    arena_.clear();
    order_is_current_.store(false, std::memory_order_relaxed);
  }

 private:
  // Whether the index hashes a name once for a lookup and the add after it.
  static constexpr bool kKeepsHashes = requires { NameIndex::kKeepsHashes; };

  Shared<T> row_or_null(std::optional<IdT> id) const { return id ? rows_[id->index()] : nullptr; }

  template <class Emplace>
  IdT add_stored(std::string_view name, Shared<T> row, Emplace&& emplace) {
    const IdT id = next_id();
    NameIndex& index = own_index();
    rows_.push_back(std::move(row));
    const std::string_view stored = arena_.store(name);
    names_.push_back(stored);
    emplace(index, stored, id);
    order_is_current_.store(false, std::memory_order_relaxed);
    return id;
  }

  void take(Table& other) {
    rows_ = std::move(other.rows_);
    arena_ = std::move(other.arena_);
    names_ = std::move(other.names_);
    index_ = std::move(other.index_);
    index_shared_.store(other.index_shared_.load(std::memory_order_relaxed),
                        std::memory_order_relaxed);
    order_ = std::move(other.order_);
    order_is_current_.store(other.order_is_current_.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
    other.clear();
  }

  // The index, made by the first add and copied by the first add after it was shared.
  NameIndex& own_index() {
    if (!index_) {
      index_ = std::make_shared<NameIndex>();
    } else if (index_shared_.load(std::memory_order_relaxed)) {
      index_ = std::make_shared<NameIndex>(*index_);
      index_shared_.store(false, std::memory_order_relaxed);
    }
    return *index_;
  }

  std::vector<Shared<T>> rows_;
  NameArena arena_;
  std::vector<std::string_view> names_;
  // Null while the table has no names. Once shared with a copy (index_shared_: set by copy(),
  // which readers call, and read by add(), which the writer calls under the table's lock), no
  // table changes it.
  std::shared_ptr<NameIndex> index_;
  mutable std::atomic<bool> index_shared_{false};
  // The ids in index order, and whether they match the rows (changed only by add and clear,
  // which hold the table's write lock, so no reader is around).
  mutable std::vector<IdT> order_;
  mutable std::atomic<bool> order_is_current_{false};
  mutable std::mutex order_mutex_;
};

}  // namespace supply
