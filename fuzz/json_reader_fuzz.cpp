// The JSON reader on arbitrary bytes. Besides not crashing: a text it accepts, written back and
// read again, gives the same tree and the same text; skipping a value accepts what reading one
// accepts, and more only where a string's content is not checked by skipping (surrogate
// escapes, UTF-8).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fuzz_check.h"

namespace {

// Failures of reading that skipping does not look for.
bool is_string_content_error(const std::string& message) {
  for (std::string_view unchecked :
       {"lone leading surrogate in hex escape", "unexpected end of hex escape",
        "invalid unicode code point"}) {
    if (message.starts_with(unchecked)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = supply::json::parse(text);

  supply::json::Reader skipper(text);
  const bool skipped = skipper.skip_value().ok() && skipper.end().ok();
  if (!parsed) {
    FUZZ_CHECK(!skipped || is_string_content_error(parsed.error()));
    return 0;
  }
  FUZZ_CHECK(skipped);

  const std::string written = supply::json::to_text(parsed.value());
  const auto reread = supply::json::parse(written);
  FUZZ_CHECK(reread.ok());
  FUZZ_CHECK(reread.value() == parsed.value());
  FUZZ_CHECK(supply::json::to_text(reread.value()) == written);
  return 0;
}
