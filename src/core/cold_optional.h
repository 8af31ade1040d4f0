#pragma once
// Fields that most objects never set, kept out of line: an empty one costs a pointer rather than
// the size of its value. Both copy as values, as std::optional and std::vector do, so an object
// holding them copies as it did.
//
// ColdOptional<T> answers as a std::optional<T>; ColdVector<T> as a std::vector<T> that is made
// on its first element; ColdDefaultOptional<T> as a std::optional<T> that starts out holding T{},
// a value shared by all that hold it until one is changed through a non-const access;
// ColdPointer<P> as a smart pointer P (a std::shared_ptr) that is null until set.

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

  bool has_value() const noexcept { return value_.get() != nullptr; }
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
  // Through the raw pointer: an operator on the unique_ptr would look for overloads in every
  // class named by T's template arguments, which need not be complete where an owner is copied
  // (a handle to a forward-declared kind).
  static std::unique_ptr<T> copy_of(const ColdOptional& other) {
    const T* const value = other.value_.get();
    return value != nullptr ? std::make_unique<T>(*value) : nullptr;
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

template <class P>
class ColdPointer {
 public:
  ColdPointer() = default;
  ColdPointer(P pointer) { *this = std::move(pointer); }  // NOLINT: converts as P does
  ColdPointer& operator=(P pointer) {
    // Only a pointer that is set takes a block: a null one reads as unset.
    if (pointer == nullptr) {
      pointer_.reset();
    } else {
      pointer_ = std::move(pointer);
    }
    return *this;
  }

  const P& get() const { return pointer_ ? *pointer_ : null(); }
  operator const P&() const { return get(); }  // NOLINT: reads as the pointer
  auto* operator->() const { return get().get(); }
  explicit operator bool() const noexcept { return pointer_.has_value(); }
  void reset() noexcept { pointer_.reset(); }

  friend bool operator==(const ColdPointer& cold, const P& pointer) {
    return cold.get() == pointer;
  }
  friend bool operator==(const ColdPointer& cold, std::nullptr_t) { return !cold; }

 private:
  static const P& null() {
    static const P kNull{};
    return kNull;
  }

  ColdOptional<P> pointer_;
};

template <class T>
class ColdDefaultOptional {
 public:
  ColdDefaultOptional() noexcept = default;
  ColdDefaultOptional(std::nullopt_t) noexcept : value_(nullptr) {}  // NOLINT: as std::optional
  ColdDefaultOptional(T value)  // NOLINT: converts as std::optional does
      : value_(new T(std::move(value))) {}
  ColdDefaultOptional(const ColdDefaultOptional& other) : value_(copy_of(other)) {}
  // A moved-from one still holds a value, as a moved-from std::optional does.
  ColdDefaultOptional(ColdDefaultOptional&& other) noexcept : value_(other.take()) {}
  ColdDefaultOptional& operator=(const ColdDefaultOptional& other) {
    if (this != &other) replace(copy_of(other));
    return *this;
  }
  ColdDefaultOptional& operator=(ColdDefaultOptional&& other) noexcept {
    if (this != &other) replace(other.take());
    return *this;
  }
  ColdDefaultOptional& operator=(std::nullopt_t) noexcept {
    replace(nullptr);
    return *this;
  }
  ~ColdDefaultOptional() { replace(nullptr); }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  // A non-const access gives the object a value of its own first.
  T& operator*() { return *owned(); }
  T* operator->() { return owned(); }

  void reset() noexcept { replace(nullptr); }

 private:
  // The value every ColdDefaultOptional starts out pointing at; never written.
  static T* shared_default() {
    static T value{};
    return &value;
  }
  bool owns() const noexcept { return value_ != nullptr && value_ != shared_default(); }
  T* owned() {
    if (value_ == shared_default()) value_ = new T(*value_);
    return value_;
  }
  T* take() noexcept { return owns() ? std::exchange(value_, shared_default()) : value_; }
  static T* copy_of(const ColdDefaultOptional& other) {
    return other.owns() ? new T(*other.value_) : other.value_;
  }
  void replace(T* value) noexcept {
    if (owns()) delete value_;
    value_ = value;
  }

  T* value_ = shared_default();
};

}  // namespace supply
