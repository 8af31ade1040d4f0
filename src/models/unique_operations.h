#pragma once
// Operation lists kept unique by name on their owner (an SKU's producers and consumers, a
// process's steps). The caller holds the networks of the owner and the operation.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/locked.h"
#include "models/operation.h"

namespace supply {

// Appends the operation to the owner's list unless that list holds it already or holds one of
// the same name. Returns the entries
// listed before the new one, or nothing when it was not added. The operation is appended only
// if the list is still the one compared; entries added meanwhile are compared too.
template <class Owner>
std::optional<std::vector<Shared<Operation>>> append_unless_named(
    const Shared<Owner>& owner, std::vector<Shared<Operation>> Owner::*list,
    const Shared<Operation>& operation, const std::string& name) {
  std::vector<Shared<Operation>> checked;
  for (;;) {
    std::vector<Shared<Operation>> unchecked;
    {
      auto locked = owner->lock();
      std::vector<Shared<Operation>>& listed = (*locked).*list;
      if (listed == checked) {
        listed.push_back(operation);
        return checked;
      }
      const bool grew = listed.size() > checked.size() &&
                        std::equal(checked.begin(), checked.end(), listed.begin());
      if (!grew) checked.clear();
      unchecked.assign(listed.begin() + static_cast<std::ptrdiff_t>(checked.size()), listed.end());
    }
    for (Shared<Operation>& candidate : unchecked) {
      if (candidate == operation || candidate->lock()->name == name) return std::nullopt;
      checked.push_back(std::move(candidate));
    }
  }
}

}  // namespace supply
