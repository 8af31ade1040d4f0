#pragma once
// The fatal error: the one truly exceptional failure of the model. It unwinds to the nearest
// entry point (a Python call, a server worker), which reports it; it never ends the process.

#include <exception>
#include <string>
#include <string_view>

namespace supply {

class FatalError : public std::exception {
 public:
  explicit FatalError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Writes the text to standard error and throws FatalError carrying it.
[[noreturn]] void fatal(std::string_view message);

// The fixed texts of the model's fatal errors.
namespace fatal_text {
inline constexpr std::string_view kSkuNameEmpty = "SKU name cannot be empty";
inline constexpr std::string_view kOperationNameEmpty = "Operation name cannot be empty";
inline constexpr std::string_view kLocationIdEmpty = "Location ID cannot be empty";
inline constexpr std::string_view kProductIdEmpty = "Product ID cannot be empty";
inline constexpr std::string_view kMixedFlows = "All flows must be of the same type";
inline constexpr std::string_view kReadLock = "Failed to acquire read lock";
inline constexpr std::string_view kWriteLock = "Failed to acquire write lock";
}  // namespace fatal_text

}  // namespace supply
