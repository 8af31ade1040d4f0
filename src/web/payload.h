#pragma once
// The rules for JSON request bodies: the size caps and the texts of the answers given before a
// handler runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace supply::web::payload {

// The cap on a decoded JSON body.
inline constexpr size_t kLimit = 2'097'152;
// The cap on the raw bytes of a body: a compressed stream can carry any number of empty blocks,
// so the decoded size alone does not bound the work of reading it.
inline constexpr size_t kRawLimit = 16 * 1024 * 1024;

inline constexpr std::string_view kContentTypeError = "Content type error";
inline constexpr std::string_view kReadingErrorPrefix = "Error that occur during reading payload: ";
inline constexpr std::string_view kDeserializeErrorPrefix = "Json deserialize error: ";

// The answer to a declared Content-Length above the cap.
inline std::string declared_too_large(uint64_t declared) {
  return "JSON payload (" + std::to_string(declared) +
         " bytes) is larger than allowed (limit: " + std::to_string(kLimit) + " bytes).";
}

// The answer to a body that turns out larger than the cap while it is read.
inline std::string exceeded() {
  return "JSON payload has exceeded limit (" + std::to_string(kLimit) + " bytes).";
}

}  // namespace supply::web::payload
