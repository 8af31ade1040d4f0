#pragma once
// Dated changes in date order, held as two columns in one block of room: the dates, then their
// changes. A date and a change side by side would take 16 bytes, 4 of them padding; the columns
// take 12, and a search over the dates reads the dates alone. The room comes from where
// record blocks take theirs (models/plan_records.h): the slab of the network whose objects this
// thread makes while it makes them, a batch's slab for a copy, the heap otherwise.
//
// It reads as a sequence of DatedChange values; a change is reached in place by its position.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "core/date.h"
#include "core/place_iterator.h"
#include "core/slab.h"
#include "models/plan_records.h"

namespace supply {

struct DatedChange {
  Date date;
  double change = 0.0;
  bool operator==(const DatedChange&) const = default;
};

class DatedChanges {
 public:
  // A read-only view of the changes, valid until they next change: a sequence of DatedChange
  // values, made from the columns as they are read.
  class View {
   public:
    class Iterator : public PlaceIterator<Iterator, const View> {
     public:
      using value_type = DatedChange;
      using reference = DatedChange;
      using pointer = void;

      using PlaceIterator::PlaceIterator;
      DatedChange operator*() const { return (*owner())[place()]; }
    };

    View() = default;
    View(const Date* dates, const double* changes, size_t size)
        : dates_(dates), changes_(changes), size_(size) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    DatedChange operator[](size_t place) const { return {dates_[place], changes_[place]}; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

   private:
    const Date* dates_ = nullptr;
    const double* changes_ = nullptr;
    size_t size_ = 0;
  };

  DatedChanges() = default;
  // A copy takes room for the changes' number from the heap.
  DatedChanges(const DatedChanges& other) { copy_from(other, RecordRoom::FromHeap, nullptr); }
  DatedChanges(DatedChanges&& other) noexcept { take_from(other); }
  DatedChanges& operator=(const DatedChanges& other) {
    if (this != &other) *this = DatedChanges(other);
    return *this;
  }
  DatedChanges& operator=(DatedChanges&& other) noexcept {
    if (this != &other) {
      release();
      take_from(other);
    }
    return *this;
  }
  ~DatedChanges() { release(); }

  // The same as `*this = other`, in room for the changes' number carved out of `batch`.
  void assign(const DatedChanges& other, Slab& batch) {
    if (this == &other) return;
    release();
    copy_from(other, RecordRoom::FromSlab, &batch);
  }

  size_t size() const { return size_; }
  // Room is made for an even number of changes, so that the changes after the dates are aligned.
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  const Date* dates() const { return dates_; }
  const double* changes() const { return changes_of(dates_, capacity_); }
  double* changes() { return changes_of(dates_, capacity_); }
  View view() const { return {dates_, changes(), size_}; }

  // Room for at least `count` changes in all: `count` rounded up to even.
  void reserve(size_t count) {
    if (count > capacity_) move_to_room(count);
  }
  // Inserts before `position`; the changes from there on move one place up. A full block grows
  // to twice its room.
  void insert(size_t position, Date date, double change) {
    if (size_ == capacity_) move_to_room(capacity_ == 0 ? 1 : 2 * capacity_);
    double* const changes = changes_of(dates_, capacity_);
    const size_t after = size_ - position;
    if (after == 1) {
      // Mostly a date just before the latest: one move each, without a call.
      changes[size_] = changes[position];
      dates_[size_] = dates_[position];
    } else if (after > 1) {
      std::memmove(changes + position + 1, changes + position, after * sizeof(double));
      std::memmove(static_cast<void*>(dates_ + position + 1), dates_ + position,
                   after * sizeof(Date));
    }
    changes[position] = change;
    dates_[position] = date;
    ++size_;
  }
  // Removes the change at `position`; the changes after it move one place down.
  void erase(size_t position) {
    double* const changes = changes_of(dates_, capacity_);
    const size_t after = size_ - position - 1;
    if (after > 0) {
      std::memmove(changes + position, changes + position + 1, after * sizeof(double));
      std::memmove(static_cast<void*>(dates_ + position), dates_ + position + 1,
                   after * sizeof(Date));
    }
    --size_;
  }

 private:
  static_assert(std::is_trivially_copyable_v<Date> && sizeof(Date) * 2 == sizeof(double));
  static constexpr size_t kBytesEach = sizeof(double) + sizeof(Date);

  // The changes follow the dates, in the same block; an even capacity keeps them aligned.
  static double* changes_of(Date* dates, size_t capacity) {
    return reinterpret_cast<double*>(dates + capacity);
  }
  static const double* changes_of(const Date* dates, size_t capacity) {
    return reinterpret_cast<const double*>(dates + capacity);
  }

  void take_room(size_t count, RecordRoom::Source asked, Slab* batch) {
    const size_t even = count + (count & 1);
    const RecordRoom::Taken taken =
        RecordRoom::take(even * kBytesEach, alignof(double), asked, batch);
    dates_ = static_cast<Date*>(taken.memory);
    capacity_ = static_cast<uint32_t>(even);
    source_ = taken.source;
  }
  // Copies the columns' first `size_` entries from a block of `from_capacity` room.
  void copy_columns(const Date* from, size_t from_capacity) {
    if (size_ == 0) return;
    std::memcpy(static_cast<void*>(dates_), from, size_ * sizeof(Date));
    std::memcpy(changes(), changes_of(from, from_capacity), size_ * sizeof(double));
  }
  void copy_from(const DatedChanges& other, RecordRoom::Source asked, Slab* batch) {
    if (other.size_ == 0) return;
    take_room(other.size_, asked, batch);
    size_ = other.size_;
    copy_columns(other.dates_, other.capacity_);
  }
  void move_to_room(size_t count) {
    Date* const old_dates = dates_;
    const size_t old_capacity = capacity_;
    const RecordRoom::Source old_source = source_;
    take_room(count, RecordRoom::FromSlab, nullptr);
    copy_columns(old_dates, old_capacity);
    RecordRoom::give_back(old_dates, old_capacity * kBytesEach, old_source);
  }
  void take_from(DatedChanges& other) {
    dates_ = std::exchange(other.dates_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = other.capacity_;
    source_ = other.source_;
    other.capacity_ = 0;
    other.source_ = RecordRoom::FromHeap;
  }
  void release() {
    RecordRoom::give_back(dates_, capacity_ * kBytesEach, source_);
    dates_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    source_ = RecordRoom::FromHeap;
  }

  Date* dates_ = nullptr;  // then the changes
  uint32_t size_ = 0;
  uint32_t capacity_ : 30 = 0;
  RecordRoom::Source source_ : 2 = RecordRoom::FromHeap;
};

static_assert(sizeof(DatedChanges) == 16);

static_assert(std::random_access_iterator<DatedChanges::View::Iterator>);

}  // namespace supply
