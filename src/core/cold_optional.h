#pragma once
// Fields that most objects never set, kept out of line: an empty one costs a pointer rather than
// the size of its value. Both copy as values, as std::optional and std::vector do, so an object
// holding them copies as it did.
//
// ColdOptional<T> answers as a std::optional<T>; ColdVector<T> as a std::vector<T> that is made
// on its first element.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace supply {

template <class T>
class ColdOptional {
 public:
  ColdOptional() = default;
  ColdOptional(std::nullopt_t) noexcept {}  // NOLINT: converts as std::optional does
  ColdOptional(T value)                     // NOLINT: converts as std::optional does
      : value_(std::make_unique<T>(std::move(value))) {}
  ColdOptional(std::optional<T> value)  // NOLINT: converts as std::optional does
      : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  ColdOptional(const ColdOptional& other) : value_(copy_of(other)) {}
  ColdOptional(ColdOptional&&) noexcept = default;
  ColdOptional& operator=(const ColdOptional& other) {
    if (this != &other) value_ = copy_of(other);
    return *this;
  }
  ColdOptional& operator=(ColdOptional&&) noexcept = default;
  ColdOptional& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }

 private:
  static std::unique_ptr<T> copy_of(const ColdOptional& other) {
    return other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
  }

  std::unique_ptr<T> value_;
};

template <class T>
class ColdVector {
 public:
  bool empty() const noexcept { return !items_ || items_->empty(); }
  size_t size() const noexcept { return items_ ? items_->size() : 0; }
  const T* begin() const noexcept { return items_ ? items_->data() : nullptr; }
  const T* end() const noexcept { return items_ ? items_->data() + items_->size() : nullptr; }
  void push_back(T item) {
    if (!items_) items_.emplace();
    items_->push_back(std::move(item));
  }
  void clear() noexcept { items_.reset(); }

 private:
  ColdOptional<std::vector<T>> items_;
};

}  // namespace supply
