#pragma once
// Request bodies compressed by the encoders of the libraries the body decoder reads: what a
// client would send. Used by the decoder's tests and its fuzz target.

#include <string>
#include <string_view>

#include "web/body_decoder.h"

namespace supply::web::test_encoders {

inline constexpr ContentCoding kCodings[] = {ContentCoding::Identity, ContentCoding::Brotli,
                                             ContentCoding::Gzip, ContentCoding::Deflate,
                                             ContentCoding::Zstd};

std::string gzip(std::string_view input);
std::string zlib_deflate(std::string_view input);  // a zlib stream: Content-Encoding deflate
std::string brotli(std::string_view input);
std::string zstd(std::string_view input);

// The input in the coding (unchanged for Identity).
std::string encode(ContentCoding coding, std::string_view input);

}  // namespace supply::web::test_encoders
