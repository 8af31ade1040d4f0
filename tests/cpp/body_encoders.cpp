/*
 * Compresses a whole input in one go with zlib, brotli or zstd and returns the finished stream as
 * a string. encode() picks the function for a coding, and gzip and deflate share one routine that
 * differs only in the wrapper. Each encoder allocates room for the worst case, compresses, then
 * cuts the string to the bytes written; a library failure ends the process through require().
 */
#include "body_encoders.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>

namespace supply::web::test_encoders {
namespace {

// An encoder refusing sound input is a broken library, not a test result.
void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s failed\n", what);
  std::abort();
}

std::string zlib_compress(std::string_view input, int window_bits) {
  z_stream stream{};
  require(deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) == Z_OK,
          "deflateInit2");
  // The bound depends on the parameters set by deflateInit2, so it is asked for afterwards. The
  // output must fit whole, since a single deflate call has to reach Z_STREAM_END.
  std::string out(deflateBound(&stream, input.size()) + 64, '\0');
  // zlib takes a non-const pointer here but only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  require(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string gzip(std::string_view input) {
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
  return zlib_compress(input, 16 + MAX_WBITS);
}

std::string zlib_deflate(std::string_view input) {
  return zlib_compress(input, MAX_WBITS);
}

std::string brotli(std::string_view input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 64, '\0');
  // Holds the capacity on the way in and the compressed length on the way out.
  size_t size = out.size();
  require(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                reinterpret_cast<const uint8_t*>(input.data()), &size,
                                reinterpret_cast<uint8_t*>(out.data())) == BROTLI_TRUE,
          "BrotliEncoderCompress");
  out.resize(size);
  return out;
}

std::string zstd(std::string_view input) {
  std::string out(ZSTD_compressBound(input.size()), '\0');
  const size_t size = ZSTD_compress(out.data(), out.size(), input.data(), input.size(), 3);
  require(!ZSTD_isError(size), "ZSTD_compress");
  out.resize(size);
  return out;
}

std::string encode(ContentCoding coding, std::string_view input) {
  switch (coding) {
    case ContentCoding::Identity:
      return std::string(input);
    case ContentCoding::Brotli:
      return brotli(input);
    case ContentCoding::Gzip:
      return gzip(input);
    case ContentCoding::Deflate:
      return zlib_deflate(input);
    case ContentCoding::Zstd:
      return zstd(input);
  }
  // Reached only by a value that is none of the enumerators above.
  return {};
}

}  // namespace supply::web::test_encoders
