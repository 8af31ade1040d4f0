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
// of its records by its place (HeldFlowPlan).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/network_hold.h"
#include "core/network_lock.h"
#include "core/slab.h"

namespace supply {

template <class T>
class PlanRecords {
 public:
  PlanRecords() = default;
  PlanRecords(const PlanRecords& other) {
    if (other.size_ == 0) return;
    take_room(other.size_, Source::Heap);
    std::uninitialized_copy(other.begin(), other.end(), data_);
    size_ = other.size_;
  }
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
      take_room(count, Source::Network, batch);
    } else {
      move_to_room(count, batch);
    }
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
  // Inserts before `position`; the records from there on move one place up.
  T* insert(const T* position, T value) {
    const size_t index = static_cast<size_t>(position - data_);
    if (size_ == capacity_) move_to_room(capacity_ == 0 ? 1 : 2 * capacity_, nullptr);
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
  enum class Source : uint8_t { Network, Heap };

  void take_room(size_t count, Source source, Slab* batch = nullptr) {
    const size_t bytes = count * sizeof(T);
    NetworkLock* const home = source == Source::Network && batch == nullptr
                                  ? NetworkHold::home_for_new_objects()
                                  : nullptr;
    void* memory = nullptr;
    if (batch != nullptr) {
      memory = batch->allocate(bytes, alignof(T));
    } else if (home != nullptr) {
      memory = home->slab().allocate(bytes, alignof(T));
    } else {
      memory = ::operator new(bytes);
    }
    carved_ = batch != nullptr || home != nullptr;
    data_ = static_cast<T*>(memory);
    capacity_ = static_cast<uint32_t>(count);
  }

  void move_to_room(size_t count, Slab* batch) {
    T* const old_data = data_;
    const size_t old_capacity = capacity_;
    const bool old_carved = carved_;
    take_room(count, Source::Network, batch);
    for (size_t place = 0; place < size_; ++place) {
      new (data_ + place) T(std::move(old_data[place]));
      old_data[place].~T();
    }
    give_back(old_data, old_capacity, old_carved);
  }

  void take_from(PlanRecords& other) {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = other.capacity_;
    carved_ = other.carved_;
    other.capacity_ = 0;
    other.carved_ = false;
  }

  void release() {
    clear();
    give_back(data_, capacity_, carved_);
    data_ = nullptr;
    capacity_ = 0;
    carved_ = false;
  }

  static void give_back(T* memory, size_t capacity, bool carved) {
    if (memory == nullptr) return;
    if (carved) {
      Slab::deallocate(memory, capacity * sizeof(T));
    } else {
      ::operator delete(memory);
    }
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ : 31 = 0;
  bool carved_ : 1 = false;  // out of a network's slab, else from the heap
};

static_assert(sizeof(PlanRecords<double>) == 16);

}  // namespace supply
