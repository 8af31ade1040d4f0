// DatedChanges, a stock profile's dates and changes held as two columns of one block: every way
// of filling one reads back as a std::vector of dated changes would, whether its room comes from
// a network's slab or the heap, through every regrowth that moves both columns, and after the
// network it was made for is gone. The block owns memory, so the sanitizer passes report one
// given back twice or never, or a column read after its room went back.

#include "models/dated_changes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/date.h"
#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/slab.h"

namespace supply {
namespace {

using Model = std::vector<DatedChange>;
using Step = std::function<void(DatedChanges&, Model&)>;

struct Case {
  const char* name;
  std::vector<Step> steps;
};

DatedChange entry(int value) {
  // Dates and changes differ, so that a column read at the other's place shows.
  return {*Date::from_days(19000 + 7 * value), -0.25 * value};
}

Step insert(size_t position, int value) {
  return [position, value](DatedChanges& changes, Model& model) {
    changes.insert(position, entry(value).date, entry(value).change);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(position), entry(value));
  };
}

Step append(int value) {
  return
      [value](DatedChanges& changes, Model& model) { insert(model.size(), value)(changes, model); };
}

Step erase(size_t position) {
  return [position](DatedChanges& changes, Model& model) {
    changes.erase(position);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
  };
}

Step reserve(size_t count) {
  return [count](DatedChanges& changes, Model&) {
    changes.reserve(count);
    EXPECT_GE(changes.capacity(), count);
  };
}

// Written in place, as a booking on a date with an entry adds to its change.
Step add_to(size_t position, double added) {
  return [position, added](DatedChanges& changes, Model& model) {
    changes.changes()[position] += added;
    model[position].change += added;
  };
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"appended one by one, through three regrowths",
       {append(1), append(2), append(3), append(4), append(5)}},
      {"each before the others", {insert(0, 1), insert(0, 2), insert(0, 3), insert(0, 4)}},
      {"in the middle", {append(1), append(2), append(3), insert(1, 4), insert(3, 5)}},
      {"room given first, then grown past it",
       {reserve(3), append(1), append(2), append(3), insert(0, 4), append(5)}},
      {"erased at the front, the middle and the end",
       {append(1), append(2), append(3), append(4), append(5), erase(0), erase(1), erase(2)}},
      {"erased to nothing and filled again", {append(1), erase(0), insert(0, 2), append(3)}},
      {"changed in place before and after a regrowth",
       {append(1), add_to(0, 1.5), append(2), append(3), add_to(0, 0.5), add_to(2, -4.0)}},
  };
  return all;
}

void expect_same(const DatedChanges& changes, const Model& model, const char* name) {
  ASSERT_EQ(changes.size(), model.size()) << name;
  EXPECT_EQ(changes.empty(), model.empty()) << name;
  // The changes follow the dates in the block and stay aligned for doubles whatever the room.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(changes.changes()) % alignof(double), 0u) << name;
  const DatedChanges::View view = changes.view();
  ASSERT_EQ(view.size(), model.size()) << name;
  for (size_t place = 0; place < model.size(); ++place) {
    EXPECT_EQ(changes.dates()[place], model[place].date) << name << " at " << place;
    EXPECT_EQ(changes.changes()[place], model[place].change) << name << " at " << place;
    EXPECT_EQ(view[place], model[place]) << name << " at " << place;
  }
  // The view's iterators read the same sequence, as a range and as a vector's source.
  EXPECT_EQ(Model(view.begin(), view.end()), model) << name;
  size_t place = 0;
  for (const auto& [date, change] : view) {
    EXPECT_EQ((DatedChange{date, change}), model[place]) << name << " at " << place;
    ++place;
  }
  EXPECT_EQ(view.end() - view.begin(), static_cast<std::ptrdiff_t>(model.size())) << name;
}

// Fills a block per case, in or out of a network's hold; checks it, a copy, a moved block and
// a block carved out of a slab, after the hold and the network's lock are gone.
void run_cases(bool under_hold) {
  std::vector<DatedChanges> kept;
  std::vector<Model> models;
  {
    NetworkLockRef network = NetworkLock::make();
    std::optional<NetworkHold> hold;
    if (under_hold) hold.emplace(HoldMode::Exclusive, network.get());
    for (const Case& test : cases()) {
      DatedChanges changes;
      Model model;
      for (const Step& step : test.steps) {
        step(changes, model);
        expect_same(changes, model, test.name);
      }
      const DatedChanges copy = changes;
      expect_same(copy, model, test.name);
      EXPECT_EQ(copy.capacity(), model.size() + model.size() % 2) << test.name;
      kept.push_back(std::move(changes));
      EXPECT_TRUE(changes.empty()) << test.name;  // NOLINT: moved-from blocks are empty
      models.push_back(std::move(model));
    }
  }
  for (size_t index = 0; index < kept.size(); ++index) {
    const char* const name = cases()[index].name;
    expect_same(kept[index], models[index], name);
    Model replaced;
    DatedChanges assigned;
    append(-1)(assigned, replaced);
    assigned = kept[index];
    expect_same(assigned, models[index], name);
    // Copied into room carved out of a slab that is gone before the block is read, then grown
    // out of that room.
    Model dropped;
    DatedChanges carved;
    append(-1)(carved, dropped);
    {
      Slab slab;
      carved.assign(kept[index], slab);
    }
    expect_same(carved, models[index], name);
    EXPECT_EQ(carved.capacity(), models[index].size() + models[index].size() % 2) << name;
    Model grown = models[index];
    insert(0, 99)(carved, grown);
    expect_same(carved, grown, name);
    expect_same(kept[index], models[index], name);
  }
}

TEST(DatedChangesTest, ReadAsAVectorWithRoomFromTheHeap) {
  run_cases(false);
}

TEST(DatedChangesTest, ReadAsAVectorWithRoomFromANetworkAndOutliveIt) {
  run_cases(true);
}

// A long block grown one insertion at a time at the front, the middle and the end moves both
// columns at every regrowth, never one without the other.
TEST(DatedChangesTest, BothColumnsMoveTogetherThroughManyRegrowths) {
  DatedChanges changes;
  Model model;
  for (int value = 0; value < 70; ++value) {
    const size_t position = value % 3 == 0 ? 0 : value % 3 == 1 ? model.size() : model.size() / 2;
    insert(position, value)(changes, model);
    ASSERT_EQ(Model(changes.view().begin(), changes.view().end()), model) << "after " << value;
  }
}

}  // namespace
}  // namespace supply
