// The request-body decoders on arbitrary bytes, fed in chunks of a size the input picks, under
// small caps. Besides not crashing:
// - how the body is split into chunks does not change whether it is accepted, nor what it
//   decodes to;
// - an accepted body is within the cap;
// - the input compressed by the coding's own encoder decodes back to itself, or is refused as
//   too large exactly when it is longer than the cap.
//
// Input: byte 0 the coding (low bits) and the mode (high bit: compress first), byte 1 the chunk
// size, bytes 2 and 3 the decoded cap, byte 4 the raw cap in KiB; the rest is the payload.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "body_encoders.h"
#include "fuzz_check.h"
#include "web/body_decoder.h"

namespace {

using supply::web::BodyDecoder;
using supply::web::ContentCoding;
using supply::web::DecodeStatus;

using supply::web::test_encoders::kCodings;
constexpr size_t kHeaderBytes = 5;

struct Outcome {
  DecodeStatus status;
  std::string body;
};

// Feeds `raw` in chunks of `chunk` bytes (all at once for 0), then finishes.
Outcome decode(ContentCoding coding, size_t decoded_limit, size_t raw_limit, std::string_view raw,
               size_t chunk) {
  BodyDecoder decoder(coding, decoded_limit, raw_limit);
  if (chunk == 0) chunk = raw.size() + 1;
  for (size_t start = 0; start < raw.size(); start += chunk) {
    const DecodeStatus status = decoder.feed(raw.substr(start, chunk));
    if (status != DecodeStatus::Ok) return {status, {}};
  }
  const DecodeStatus status = decoder.finish();
  return {status, status == DecodeStatus::Ok ? decoder.take_body() : std::string()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const ContentCoding coding = kCodings[(data[0] & 0x7F) % std::size(kCodings)];
  const bool compress_first = (data[0] & 0x80) != 0;
  const size_t chunk = static_cast<size_t>(data[1]) * data[1];
  const size_t decoded_limit = static_cast<size_t>(data[2]) << 8 | data[3];
  const size_t raw_limit = static_cast<size_t>(data[4]) * 1024;
  const std::string_view payload(reinterpret_cast<const char*>(data + kHeaderBytes),
                                 size - kHeaderBytes);

  if (compress_first) {
    const std::string raw = supply::web::test_encoders::encode(coding, payload);
    const Outcome outcome =
        decode(coding, decoded_limit, std::numeric_limits<size_t>::max(), raw, chunk);
    if (payload.size() <= decoded_limit) {
      FUZZ_CHECK(outcome.status == DecodeStatus::Ok);
      FUZZ_CHECK(outcome.body == payload);
    } else {
      FUZZ_CHECK(outcome.status == DecodeStatus::TooLarge);
    }
    return 0;
  }

  const Outcome split = decode(coding, decoded_limit, raw_limit, payload, chunk);
  const Outcome whole = decode(coding, decoded_limit, raw_limit, payload, 0);
  FUZZ_CHECK((split.status == DecodeStatus::Ok) == (whole.status == DecodeStatus::Ok));
  FUZZ_CHECK(split.body == whole.body);
  FUZZ_CHECK(whole.body.size() <= decoded_limit);
  if (coding == ContentCoding::Identity && payload.size() <= decoded_limit &&
      payload.size() <= raw_limit) {
    FUZZ_CHECK(whole.status == DecodeStatus::Ok);
    FUZZ_CHECK(whole.body == payload);
  }
  return 0;
}
