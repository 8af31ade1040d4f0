/*
 * Callers test a Result through ok() or its bool form before reading value() or error();
 * Result<void> has no value to read, so a default-constructed one means success.
 */
#pragma once
// Expected failures travel as values: a Result holds either a value or an error text.

#include <string>
#include <utility>
#include <variant>

namespace supply {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Throws std::bad_variant_access when an error is held.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Empty on success, where the general template's error() throws.
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  // Kept apart from the text, so an Error with an empty message still counts as a failure.
  bool failed_ = false;
};

}  // namespace supply
