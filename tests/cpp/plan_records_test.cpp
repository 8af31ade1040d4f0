// PlanRecords, the exact-size blocks of an operation plan's flow plans and loads: every way of
// filling one keeps the records in the order a std::vector would, whether the room comes from a
// network's slab (made under the network's hold) or from the heap, and the records outlive the
// network they were made for. Records own memory, so the sanitizer passes report one destroyed
// twice or never, or one read after its room went back.

#include "models/plan_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/slab.h"

namespace supply {
namespace {

struct Record {
  std::string text;
  bool operator==(const Record&) const = default;
};

Record record(int value) {
  return Record{std::string(30, 'r') + std::to_string(value)};
}

using Step = std::function<void(PlanRecords<Record>&, std::vector<Record>&)>;

struct Case {
  const char* name;
  std::vector<Step> steps;
};

Step push_back(int value) {
  return [value](PlanRecords<Record>& records, std::vector<Record>& model) {
    records.push_back(record(value));
    model.push_back(record(value));
  };
}

// Made at the end from its field, in place.
Step emplace_back(int value) {
  return [value](PlanRecords<Record>& records, std::vector<Record>& model) {
    records.emplace_back(record(value).text);
    model.push_back(record(value));
  };
}

// Inserts at `index` places from the front.
Step insert(size_t index, int value) {
  return [index, value](PlanRecords<Record>& records, std::vector<Record>& model) {
    const Record* placed = records.insert(records.begin() + index, record(value));
    EXPECT_EQ(placed, records.data() + index);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(index), record(value));
  };
}

Step resize(size_t count) {
  return [count](PlanRecords<Record>& records, std::vector<Record>& model) {
    records.resize(count);
    model.resize(count);
  };
}

Step reserve(size_t count) {
  return [count](PlanRecords<Record>& records, std::vector<Record>&) {
    records.reserve(count);
    EXPECT_GE(records.capacity(), count);
  };
}

// Replaced by two records written out whole: room of exactly their number.
Step listed(int first, int second) {
  return [first, second](PlanRecords<Record>& records, std::vector<Record>& model) {
    records = {record(first), record(second)};
    EXPECT_EQ(records.capacity(), 2u);
    model = {record(first), record(second)};
  };
}

// Replaced by a vector's records: room of exactly their number.
Step from_vector(std::vector<int> values) {
  return [values](PlanRecords<Record>& records, std::vector<Record>& model) {
    std::vector<Record> listed;
    for (const int value : values) listed.push_back(record(value));
    records = listed;
    EXPECT_EQ(records.capacity(), listed.size());
    model = listed;
  };
}

Step clear() {
  return [](PlanRecords<Record>& records, std::vector<Record>& model) {
    records.clear();
    model.clear();
  };
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"appended one by one",
       {push_back(1), push_back(2), push_back(3), push_back(4), push_back(5)}},
      {"each before the others", {insert(0, 1), insert(0, 2), insert(0, 3), insert(0, 4)}},
      {"in the middle", {push_back(1), push_back(2), push_back(3), insert(1, 4), insert(3, 5)}},
      {"sized, then set", {reserve(4), resize(3), insert(3, 7), push_back(8)}},
      {"shrunk and grown", {push_back(1), push_back(2), push_back(3), resize(1), resize(4)}},
      {"cleared keeps working", {push_back(1), push_back(2), clear(), push_back(3), insert(0, 4)}},
      {"room given exactly", {reserve(2), push_back(1), push_back(2), push_back(3)}},
      {"made in place, in room and past it",
       {reserve(2), emplace_back(1), emplace_back(2), emplace_back(3), insert(0, 4)}},
      {"made in place without room", {emplace_back(1), push_back(2), emplace_back(3)}},
      {"listed whole, then grown", {push_back(1), listed(2, 3), push_back(4), insert(0, 5)}},
      {"a vector's records, then grown", {from_vector({1, 2}), push_back(4), insert(1, 5)}},
      {"an empty vector's", {push_back(1), from_vector({}), push_back(2)}},
  };
  return all;
}

void expect_same(const PlanRecords<Record>& records, const std::vector<Record>& model,
                 const char* name) {
  ASSERT_EQ(records.size(), model.size()) << name;
  EXPECT_EQ(records.empty(), model.empty()) << name;
  for (size_t place = 0; place < model.size(); ++place) {
    EXPECT_EQ(records[place], model[place]) << name << " at " << place;
  }
}

// Fills a block per case, in or out of a network's hold; checks it, a copy and a moved block
// after the hold and the network's lock are gone.
void run_cases(bool under_hold) {
  std::vector<PlanRecords<Record>> kept;
  std::vector<std::vector<Record>> models;
  {
    NetworkLockRef network = NetworkLock::make();
    std::optional<NetworkHold> hold;
    if (under_hold) hold.emplace(HoldMode::Exclusive, network.get());
    for (const Case& test : cases()) {
      PlanRecords<Record> records;
      std::vector<Record> model;
      for (const Step& step : test.steps) {
        step(records, model);
        expect_same(records, model, test.name);
      }
      const PlanRecords<Record> copy = records;
      expect_same(copy, model, test.name);
      kept.push_back(std::move(records));
      models.push_back(std::move(model));
    }
  }
  for (size_t index = 0; index < kept.size(); ++index) {
    expect_same(kept[index], models[index], cases()[index].name);
    PlanRecords<Record> assigned;
    assigned.push_back(record(-1));
    assigned = kept[index];
    expect_same(assigned, models[index], cases()[index].name);
    // Copied into room carved out of a slab that is gone before the records are read, grown
    // out of that room and dropped.
    PlanRecords<Record> carved;
    carved.push_back(record(-1));
    {
      Slab slab;
      carved.assign(kept[index], slab);
    }
    expect_same(carved, models[index], cases()[index].name);
    EXPECT_EQ(carved.capacity(), models[index].size()) << cases()[index].name;
    std::vector<Record> grown = models[index];
    carved.push_back(record(99));
    grown.push_back(record(99));
    expect_same(carved, grown, cases()[index].name);
    expect_same(kept[index], models[index], cases()[index].name);
  }
}

TEST(PlanRecordsTest, KeepVectorOrderWithRoomFromTheHeap) {
  run_cases(false);
}

TEST(PlanRecordsTest, KeepVectorOrderWithRoomFromANetworkAndOutliveIt) {
  run_cases(true);
}

TEST(PlanRecordsTest, AMovedBlockTakesTheRecordsWhereTheyAre) {
  PlanRecords<Record> records;
  records.reserve(3);
  records.push_back(record(1));
  records.push_back(record(2));
  const Record* first = records.data();
  PlanRecords<Record> moved = std::move(records);
  EXPECT_EQ(moved.data(), first);
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(records.empty());  // NOLINT: the moved-from block is empty and usable
  records.push_back(record(3));
  EXPECT_EQ(records[0], record(3));
  EXPECT_EQ(moved[1], record(2));
}

// Room lent by the records' holder, as a plan carved with its records lends it: the records stay
// in it while it suffices, and whatever is done to them they never give it back (the sanitizer
// passes report a free of memory the heap never gave) and leave it behind when they move.
TEST(PlanRecordsTest, KeepVectorOrderInRoomLentByTheirHolder) {
  constexpr size_t kRoom = 3;
  for (const Case& test : cases()) {
    alignas(Record) unsigned char room[kRoom * sizeof(Record)];
    const auto* const lent = reinterpret_cast<const Record*>(room);
    std::vector<Record> model;
    std::optional<PlanRecords<Record>> moved;
    {
      PlanRecords<Record> records;
      records.lend_room(reinterpret_cast<Record*>(room), kRoom);
      for (const Step& step : test.steps) {
        step(records, model);
        expect_same(records, model, test.name);
        if (records.capacity() == kRoom) {
          EXPECT_EQ(records.data(), lent) << test.name;
        }
      }
      const PlanRecords<Record> copy = records;
      expect_same(copy, model, test.name);
      moved.emplace(std::move(records));
      EXPECT_TRUE(records.empty());  // NOLINT: the moved-from block is empty and usable
      records.push_back(record(9));
      EXPECT_EQ(records[0], record(9));
    }
    expect_same(*moved, model, test.name);
    if (!moved->empty()) {
      EXPECT_TRUE(moved->data() + moved->size() <= lent || moved->data() >= lent + kRoom)
          << test.name;
    }
  }
}

// Plain records (dated changes, as a stock profile holds) move as one block when their room
// grows: grown one insertion at a time at the front, the middle and the end, from the heap and
// from a network's slab, they keep a std::vector's order through every regrowth.
struct PlainRecord {
  int32_t day;
  double change;
  bool operator==(const PlainRecord&) const = default;
};

TEST(PlanRecordsTest, PlainRecordsKeepTheirOrderThroughEveryRegrowth) {
  for (const bool under_hold : {false, true}) {
    NetworkLockRef network = NetworkLock::make();
    std::optional<NetworkHold> hold;
    if (under_hold) hold.emplace(HoldMode::Exclusive, network.get());
    PlanRecords<PlainRecord> records;
    std::vector<PlainRecord> model;
    for (int32_t value = 0; value < 40; ++value) {
      const size_t index = value % 3 == 0 ? 0 : value % 3 == 1 ? model.size() : model.size() / 2;
      const PlainRecord record{.day = value, .change = 0.5 * value};
      records.insert(records.begin() + index, record);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(index), record);
      ASSERT_TRUE(records == model) << under_hold << " after " << value;
    }
  }
}

}  // namespace
}  // namespace supply
