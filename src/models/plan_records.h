#pragma once
// Records held by value in a block of exactly the room they are given: the flow plans or the
// resource flow plans of one operation plan, the plans of an operation. Plans of one operation
// differ in how many records they carry (a move plan two flow plans, a make plan four and a
// load), so room held inside every plan for the largest would be wasted on the others. Room made
// while a thread makes objects of a network comes out of that network's slab like the plan
// itself (core/slab.h), so a plan costs no heap allocation, and a list that grows gives its old
// room back to the slab for the next list of that size; a scenario copy gives the room out of
// its batch's slab; room made elsewhere, and every copy of a block, comes from the heap.
//
// Records do not move while the room suffices: a plan is given its room before anyone holds one
// of its records by its place (HeldFlowPlan). A plan carved together with its records lends them
// room inside its own carving (lend_room): the records never give that room back, and records
// moved out of it to another holder move into room of their own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/slab.h"

namespace supply {

// Where records take their room and how it goes back: out of a batch's slab when one is given,
// out of the slab of the network whose objects this thread makes now when asked for slab room
// (the heap when there is none), or from the heap; lent room is the holder's and is never given
// back. Shared by the kinds of record blocks.
struct RecordRoom {
  // Unscoped, so that it fits a two-bit field.
  enum Source { FromSlab, FromHeap, Lent };

  struct Taken {
    void* memory;
    Source source;
  };
  static Taken take(size_t bytes, size_t align, Source asked, Slab* batch) {
    NetworkLock* const home =
        asked == FromSlab && batch == nullptr ? NetworkHold::home_for_new_objects() : nullptr;
    if (batch != nullptr) return {batch->allocate(bytes, align), FromSlab};
    if (home != nullptr) return {home->slab().allocate(bytes, align), FromSlab};
    return {::operator new(bytes), FromHeap};
  }
  static void give_back(void* memory, size_t bytes, Source source) {
    if (memory == nullptr) return;
    if (source == FromSlab) {
      Slab::deallocate(memory, bytes);
    } else if (source == FromHeap) {
      ::operator delete(memory);
    }
  }
};

template <class T>
class PlanRecords {
 public:
  PlanRecords() = default;
  // The records listed, in room of exactly their number taken as reserve() takes it: a short
  // list written out whole (the members of a group of flows).
  PlanRecords(std::initializer_list<T> records) { append_all(records.begin(), records.end()); }
  PlanRecords(std::vector<T> records) {  // NOLINT: holds what the vector holds
    append_all(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  }
  PlanRecords(const PlanRecords& other) { copy_from(other, FromHeap, nullptr); }
  PlanRecords(PlanRecords&& other) noexcept { take_from(other); }
  PlanRecords& operator=(const PlanRecords& other) {
    if (this != &other) *this = PlanRecords(other);
    return *this;
  }
  PlanRecords& operator=(PlanRecords&& other) noexcept {
    if (this != &other) {
      release();
      take_from(other);
    }
    return *this;
  }
  ~PlanRecords() { release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator(end()); }
  std::reverse_iterator<const T*> rend() const { return std::reverse_iterator(begin()); }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }
  // A copy as a vector, for holders of a copy.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT: a copy

  // Room for `count` records in all, exactly; carved out of `batch` when one is given (a copy
  // makes plans in batches on several threads, each carving its own).
  void reserve(size_t count, Slab* batch = nullptr) {
    if (count <= capacity_) return;
    if (data_ == nullptr) {
      take_room(count, FromSlab, batch);
    } else {
      move_to_room(count, batch, FromSlab);
    }
  }
  // Replaces the records with copies of `other`'s in room of exactly their number carved out
  // of `batch`: a copy made by the thousand costs no heap allocation each.
  void assign(const PlanRecords& other, Slab& batch) {
    if (this == &other) return;
    release();
    copy_from(other, FromSlab, &batch);
  }
  // Takes `count` places at `memory` as room, owned by the records' holder, which frees it after
  // them; for records without room yet.
  void lend_room(T* memory, size_t count) {
    data_ = memory;
    capacity_ = static_cast<uint32_t>(count);
    source_ = Lent;
  }
  void resize(size_t count) {
    reserve(count);
    while (size_ < count) new (data_ + size_++) T();
    while (size_ > count) data_[--size_].~T();
  }
  void push_back(T value) {
    if (size_ < capacity_) {
      new (data_ + size_) T(std::move(value));
      ++size_;
    } else {
      insert(end(), std::move(value));
    }
  }
  // Makes a record at the end from its fields, in place.
  template <class... Fields>
  void emplace_back(Fields&&... fields) {
    if (size_ == capacity_) move_to_room(capacity_ == 0 ? 1 : 2 * capacity_, nullptr, FromSlab);
    new (data_ + size_) T{std::forward<Fields>(fields)...};
    ++size_;
  }
  // Inserts before `position`; the records from there on move one place up.
  T* insert(const T* position, T value) {
    const size_t index = static_cast<size_t>(position - data_);
    if (size_ == capacity_) move_to_room(capacity_ == 0 ? 1 : 2 * capacity_, nullptr, FromSlab);
    if (index == size_) {
      new (data_ + size_) T(std::move(value));
    } else {
      new (data_ + size_) T(std::move(data_[size_ - 1]));
      for (size_t place = size_ - 1; place > index; --place) {
        data_[place] = std::move(data_[place - 1]);
      }
      data_[index] = std::move(value);
    }
    ++size_;
    return data_ + index;
  }
  friend bool operator==(const PlanRecords& records, const std::vector<T>& listed) {
    return std::equal(records.begin(), records.end(), listed.begin(), listed.end());
  }

  // Removes the record at `position`; the records after it move one place down.
  void erase(const T* position) {
    const size_t index = static_cast<size_t>(position - data_);
    for (size_t place = index; place + 1 < size_; ++place) {
      data_[place] = std::move(data_[place + 1]);
    }
    data_[--size_].~T();
  }
  // Destroys the records and keeps the room.
  void clear() {
    while (size_ > 0) data_[--size_].~T();
  }

 private:
  // Where the room came from: a network's slab (or a batch's), the heap, or the holder.
  using Source = RecordRoom::Source;
  using enum RecordRoom::Source;

  // Appends the records from `first` to `last` into room of their number; this holds none and
  // no room.
  template <class Iterator>
  void append_all(Iterator first, Iterator last) {
    const auto count = static_cast<size_t>(std::distance(first, last));
    if (count == 0) return;
    take_room(count, FromSlab);
    for (; first != last; ++first) new (data_ + size_++) T(*first);
  }

  // Copies `other`'s records into room of their number; this holds none and no room.
  void copy_from(const PlanRecords& other, Source source, Slab* batch) {
    if (other.size_ == 0) return;
    take_room(other.size_, source, batch);
    std::uninitialized_copy(other.begin(), other.end(), data_);
    size_ = other.size_;
  }

  void take_room(size_t count, Source source, Slab* batch = nullptr) {
    const RecordRoom::Taken taken = RecordRoom::take(count * sizeof(T), alignof(T), source, batch);
    source_ = taken.source;
    data_ = static_cast<T*>(taken.memory);
    capacity_ = static_cast<uint32_t>(count);
  }

  void move_to_room(size_t count, Slab* batch, Source source) {
    T* const old_data = data_;
    const size_t old_capacity = capacity_;
    const Source old_source = source_;
    take_room(count, source, batch);
    if constexpr (std::is_trivially_copyable_v<T>) {
      // Plain records (a profile's dated changes) move as one block.
      if (size_ > 0) std::memcpy(static_cast<void*>(data_), old_data, size_ * sizeof(T));
    } else {
      for (size_t place = 0; place < size_; ++place) {
        new (data_ + place) T(std::move(old_data[place]));
        old_data[place].~T();
      }
    }
    give_back(old_data, old_capacity, old_source);
  }

  void take_from(PlanRecords& other) {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = other.capacity_;
    source_ = other.source_;
    other.capacity_ = 0;
    other.source_ = FromHeap;
    if (source_ != Lent) return;
    // The room stays with its holder: the records move into room of their own.
    if (size_ > 0) {
      move_to_room(size_, nullptr, FromHeap);
    } else {
      data_ = nullptr;
      capacity_ = 0;
      source_ = FromHeap;
    }
  }

  void release() {
    clear();
    give_back(data_, capacity_, source_);
    data_ = nullptr;
    capacity_ = 0;
    source_ = FromHeap;
  }

  static void give_back(T* memory, size_t capacity, Source source) {
    RecordRoom::give_back(memory, capacity * sizeof(T), source);
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ : 30 = 0;
  Source source_ : 2 = FromHeap;
};

static_assert(sizeof(PlanRecords<double>) == 16);

}  // namespace supply
