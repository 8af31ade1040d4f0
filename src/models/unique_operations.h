#pragma once
// Operation lists kept unique by name on their owner (an SKU's producers and consumers, a
// process's steps). The caller holds the networks of the owner and the operation.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/locked.h"
#include "models/operation.h"

namespace supply {

// Appends the operation to the owner's list unless that list holds it already or holds one of
// the same name. Returns how many entries were listed before the new one (they stay first), or
// nothing when it was not added.
template <class Owner, class List>
std::optional<size_t> append_unless_named(Locked<Owner>& owner, List Owner::*list,
                                          const Shared<Operation>& operation,
                                          std::string_view name) {
  List& listed = (*owner.lock()).*list;
  for (const Shared<Operation>& candidate : listed) {
    if (candidate == operation || candidate->lock()->name == name) return std::nullopt;
  }
  listed.push_back(operation);
  return listed.size() - 1;
}
template <class Owner, class List>
std::optional<size_t> append_unless_named(const Shared<Owner>& owner, List Owner::*list,
                                          const Shared<Operation>& operation,
                                          std::string_view name) {
  return append_unless_named(*owner, list, operation, name);
}

}  // namespace supply
