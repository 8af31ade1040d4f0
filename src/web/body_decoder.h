#pragma once
// Streaming decoding of request bodies by their Content-Encoding. The raw bytes arrive in chunks
// and are decoded as they come, so a small compressed body that expands past the cap is stopped
// after at most one output chunk beyond it, never inflated whole.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace supply::web {

enum class ContentCoding { Identity, Brotli, Gzip, Deflate, Zstd };

// "br", "gzip", "deflate" (a zlib stream) or "zstd", trimmed and in any letter case; any other
// value, or none, leaves the bytes as they are.
ContentCoding coding_from_header(std::string_view value);

enum class DecodeStatus {
  Ok,
  TooLarge,  // the decoded body, or the raw one, passed its cap
  Invalid,   // the bytes are not a valid stream of the coding; error() says why
};

class BodyDecoder {
 public:
  BodyDecoder(ContentCoding coding, size_t decoded_limit, size_t raw_limit);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // Decodes the next raw chunk and appends the result to body(). After a status other than Ok
  // the decoder must not be fed again.
  DecodeStatus feed(std::string_view raw);
  // The end of the body: a compressed stream must be complete by now (an empty body is an
  // empty body in every coding).
  DecodeStatus finish();

  const std::string& body() const { return body_; }
  std::string take_body() { return std::move(body_); }
  const std::string& error() const { return error_; }

  struct Stream;

 private:
  DecodeStatus fail(std::string text);

  size_t decoded_limit_;
  size_t raw_limit_;
  size_t raw_size_ = 0;
  std::string body_;
  std::string error_;
  std::unique_ptr<Stream> stream_;
};

}  // namespace supply::web
