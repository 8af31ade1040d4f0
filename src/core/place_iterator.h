#pragma once
// The moves and comparisons of a random-access iterator that is an owner and a place in it, for
// containers whose entries are made up as they are read (a date beside its value, two columns
// read as one record). `Derived` adds the reading: its operator* and the types it answers.

#include <compare>
#include <cstddef>
#include <iterator>

namespace supply {

template <class Derived, class Owner>
class PlaceIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using difference_type = std::ptrdiff_t;

  PlaceIterator() = default;
  PlaceIterator(Owner* owner, size_t place) : owner_(owner), place_(place) {}

  Owner* owner() const { return owner_; }
  size_t place() const { return place_; }

  decltype(auto) operator[](difference_type offset) const { return *(self() + offset); }
  Derived& operator++() {
    ++place_;
    return self();
  }
  Derived operator++(int) {
    Derived before = self();
    ++place_;
    return before;
  }
  Derived& operator--() {
    --place_;
    return self();
  }
  Derived operator--(int) {
    Derived before = self();
    --place_;
    return before;
  }
  Derived& operator+=(difference_type offset) {
    place_ = static_cast<size_t>(static_cast<difference_type>(place_) + offset);
    return self();
  }
  Derived& operator-=(difference_type offset) { return *this += -offset; }
  friend Derived operator+(Derived at, difference_type offset) { return at += offset; }
  friend Derived operator+(difference_type offset, Derived at) { return at += offset; }
  friend Derived operator-(Derived at, difference_type offset) { return at -= offset; }
  friend difference_type operator-(const Derived& a, const Derived& b) {
    return static_cast<difference_type>(a.place()) - static_cast<difference_type>(b.place());
  }
  friend bool operator==(const Derived& a, const Derived& b) { return a.place() == b.place(); }
  friend auto operator<=>(const Derived& a, const Derived& b) { return a.place() <=> b.place(); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  Owner* owner_ = nullptr;
  size_t place_ = 0;
};

}  // namespace supply
