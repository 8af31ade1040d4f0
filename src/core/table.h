#pragma once
// One kind's rows in a network: row i holds the object of id i, in the order the objects were
// added, and an index from each object's interned name to its id. The index is for the API
// boundary (lookups by name); code that already holds an id reaches the row directly.
//
// The index is a flat hash map unless a kind names another: a kind whose listing order feeds
// planning keeps the map it was always listed from, and lists in that map's order.

#include <boost/unordered/unordered_flat_map.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/locked.h"
#include "core/registry.h"

namespace supply {

template <class IdT>
using FlatNameIndex = boost::unordered_flat_map<std::string, IdT, TextHash, std::equal_to<>>;

template <class T, class IdT, class NameIndex = FlatNameIndex<IdT>>
class Table {
 public:
  // The id the next added row will get, so an object can carry it before it is shared.
  IdT next_id() const { return IdT(static_cast<uint32_t>(rows_.size())); }

  // The row named `name`, or null.
  Shared<T> find(std::string_view name) const {
    const auto entry = names_.find(name);
    return entry == names_.end() ? nullptr : rows_[entry->second.index()];
  }

  // Adds `row` under `name`, which the table must not hold yet; returns the row's id.
  IdT add(std::string name, Shared<T> row) {
    const IdT id = next_id();
    rows_.push_back(std::move(row));
    names_.emplace(std::move(name), id);
    return id;
  }

  const Shared<T>& row(IdT id) const { return rows_[id.index()]; }
  // Every row in id order.
  const std::vector<Shared<T>>& rows() const { return rows_; }
  // Every row in the order of the name index.
  std::vector<Shared<T>> rows_in_index_order() const {
    std::vector<Shared<T>> listed;
    listed.reserve(rows_.size());
    for (const auto& entry : names_) listed.push_back(rows_[entry.second.index()]);
    return listed;
  }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // Forgets every row: later rows are numbered from 0 again, and listed as in a new table (a
  // cleared node map would keep its buckets, and with them another order).
  void clear() {
    rows_.clear();
    names_ = NameIndex();
  }

 private:
  std::vector<Shared<T>> rows_;
  NameIndex names_;
};

}  // namespace supply
