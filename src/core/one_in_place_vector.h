#pragma once
// A vector of plain values that holds its first value in place and more on the heap: for lists
// that mostly hold one value (a demand's plans). In place a value costs no allocation, and the
// list is its value and two counts: 24 bytes for a 16-byte value, where a small vector with
// room for one takes 40. Its values are contiguous and read as a std::vector's do; like a
// vector's, pointers to them are invalidated by a change of size, and clear() keeps the room.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace supply {

template <class T>
class OneInPlaceVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  OneInPlaceVector() = default;
  OneInPlaceVector(const OneInPlaceVector& other) { append(other.begin(), other.end()); }
  OneInPlaceVector(OneInPlaceVector&& other) noexcept { take(other); }
  OneInPlaceVector& operator=(const OneInPlaceVector& other) {
    if (this != &other) {
      clear();
      append(other.begin(), other.end());
    }
    return *this;
  }
  OneInPlaceVector& operator=(OneInPlaceVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~OneInPlaceVector() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T* data() { return spilled() ? room_.many : in_place(); }
  const T* data() const { return spilled() ? room_.many : in_place(); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  std::reverse_iterator<T*> rbegin() { return std::reverse_iterator(end()); }
  std::reverse_iterator<T*> rend() { return std::reverse_iterator(begin()); }
  std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator(end()); }
  std::reverse_iterator<const T*> rend() const { return std::reverse_iterator(begin()); }
  T& operator[](size_t index) { return data()[index]; }
  const T& operator[](size_t index) const { return data()[index]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size_ - 1]; }

  void push_back(const T& value) {
    if (size_ < capacity_) {
      ::new (static_cast<void*>(data() + size_)) T(value);
      ++size_;
      return;
    }
    // A copy first: the value may be one of this list's, which growing moves.
    const T copy = value;
    insert(end(), &copy, &copy + 1);
  }
  // Inserts copies of [first, last), which must not lie in this list, before `position`.
  T* insert(const T* position, const T* first, const T* last) {
    const size_t index = static_cast<size_t>(position - data());
    const size_t count = static_cast<size_t>(last - first);
    if (size_ + count > capacity_) grow(size_ + count);
    T* const at = data() + index;
    if (index < size_) {
      std::memmove(static_cast<void*>(at + count), at, (size_ - index) * sizeof(T));
    }
    if (count > 0) std::memcpy(static_cast<void*>(at), first, count * sizeof(T));
    size_ += static_cast<uint32_t>(count);
    return at;
  }
  // Removes the value at `position`; the values after it move one place down.
  void erase(const T* position) {
    T* const at = data() + (position - data());
    std::memmove(static_cast<void*>(at), at + 1, static_cast<size_t>(end() - at - 1) * sizeof(T));
    --size_;
  }
  void clear() { size_ = 0; }

 private:
  bool spilled() const { return capacity_ > 1; }
  T* in_place() { return std::launder(reinterpret_cast<T*>(room_.one)); }
  const T* in_place() const { return std::launder(reinterpret_cast<const T*>(room_.one)); }

  void append(const T* first, const T* last) { insert(end(), first, last); }
  // Moves the values to heap room for at least `count`, twice the room it had when that is more.
  void grow(size_t count) {
    const size_t room = count > 2 * size_t{capacity_} ? count : 2 * size_t{capacity_};
    T* const moved = static_cast<T*>(::operator new(room * sizeof(T)));
    if (size_ > 0) std::memcpy(static_cast<void*>(moved), data(), size_ * sizeof(T));
    if (spilled()) ::operator delete(room_.many);
    room_.many = moved;
    capacity_ = static_cast<uint32_t>(room);
  }
  void take(OneInPlaceVector& other) {
    std::memcpy(&room_, &other.room_, sizeof(Room));
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = 1;
  }
  void release() {
    if (spilled()) ::operator delete(room_.many);
    size_ = 0;
    capacity_ = 1;
  }

  union Room {
    alignas(T) unsigned char one[sizeof(T)];
    T* many;
  };
  Room room_{};
  uint32_t size_ = 0;
  uint32_t capacity_ = 1;  // 1: the room in place
};

}  // namespace supply
