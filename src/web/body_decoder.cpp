#include "web/body_decoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace supply::web {
namespace {

// Output is produced in chunks of this size, and the cap is checked after each one.
constexpr size_t kChunk = 32 * 1024;
// Frames that need a larger window are refused: the cap is 2 MiB, and a frame header alone
// must not make the server reserve more memory than that for one request.
constexpr int kZstdWindowLogMax = 23;
// Magic number and frame header descriptor: what identifies a zstd frame of any version.
constexpr size_t kZstdFramePrefix = 5;
// The longest header of a current zstd frame.
constexpr size_t kZstdFrameHeaderMax = 18;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Collects decoded bytes up to the cap.
class Sink {
 public:
  Sink(std::string& body, size_t limit) : body_(body), limit_(limit) {}
  bool append(const void* data, size_t size) {
    if (size > limit_ - body_.size()) return false;
    body_.append(static_cast<const char*>(data), size);
    return true;
  }

 private:
  std::string& body_;
  size_t limit_;
};

}  // namespace

struct BodyDecoder::Stream {
  virtual ~Stream() = default;
  virtual DecodeStatus feed(std::string_view input, Sink& sink, std::string& error) = 0;
  // Decodes whatever is still held back at the end of the body.
  virtual DecodeStatus flush(Sink&, std::string&) { return DecodeStatus::Ok; }
  virtual bool complete() const = 0;
  virtual const char* name() const = 0;
};

namespace {

class ZlibStream final : public BodyDecoder::Stream {
 public:
  explicit ZlibStream(bool gzip) : gzip_(gzip) {
    ready_ = inflateInit2(&stream_, gzip ? 16 + MAX_WBITS : MAX_WBITS) == Z_OK;
  }
  ~ZlibStream() override {
    if (ready_) inflateEnd(&stream_);
  }

  DecodeStatus feed(std::string_view input, Sink& sink, std::string& error) override {
    if (!ready_) {
      error = "the decoder could not be set up";
      return DecodeStatus::Invalid;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    unsigned char out[kChunk];
    for (;;) {
      if (ended_) {
        if (stream_.avail_in == 0) return DecodeStatus::Ok;
        if (!gzip_) {
          error = "unexpected data after the end of the deflate stream";
          return DecodeStatus::Invalid;
        }
        inflateReset(&stream_);  // gzip allows several members one after another
        ended_ = false;
      }
      stream_.next_out = out;
      stream_.avail_out = sizeof out;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (!sink.append(out, sizeof out - stream_.avail_out)) return DecodeStatus::TooLarge;
      if (result == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (result == Z_BUF_ERROR) return DecodeStatus::Ok;  // everything given is consumed
      if (result != Z_OK) {
        error = stream_.msg != nullptr  ? stream_.msg
                : result == Z_NEED_DICT ? "a preset dictionary is required"
                                        : "invalid compressed data";
        return DecodeStatus::Invalid;
      }
      if (stream_.avail_in == 0 && stream_.avail_out != 0) return DecodeStatus::Ok;
    }
  }

  bool complete() const override { return ended_; }
  const char* name() const override { return gzip_ ? "gzip" : "deflate"; }

 private:
  z_stream stream_{};
  bool gzip_;
  bool ready_ = false;
  bool ended_ = false;
};

class BrotliStream final : public BodyDecoder::Stream {
 public:
  BrotliStream() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliStream() override {
    if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
  }

  DecodeStatus feed(std::string_view input, Sink& sink, std::string& error) override {
    if (state_ == nullptr) {
      error = "the decoder could not be set up";
      return DecodeStatus::Invalid;
    }
    const auto* next_in = reinterpret_cast<const uint8_t*>(input.data());
    size_t available_in = input.size();
    if (finished_ && available_in > 0) {
      error = "unexpected data after the end of the brotli stream";
      return DecodeStatus::Invalid;
    }
    uint8_t out[kChunk];
    for (;;) {
      uint8_t* next_out = out;
      size_t available_out = sizeof out;
      const auto result = BrotliDecoderDecompressStream(state_, &available_in, &next_in,
                                                        &available_out, &next_out, nullptr);
      if (!sink.append(out, sizeof out - available_out)) return DecodeStatus::TooLarge;
      switch (result) {
        case BROTLI_DECODER_RESULT_ERROR:
          error = std::string("invalid brotli data (") +
                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)) + ")";
          return DecodeStatus::Invalid;
        case BROTLI_DECODER_RESULT_SUCCESS:
          finished_ = true;
          if (available_in > 0) {
            error = "unexpected data after the end of the brotli stream";
            return DecodeStatus::Invalid;
          }
          return DecodeStatus::Ok;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
          return DecodeStatus::Ok;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          break;
      }
    }
  }

  bool complete() const override { return finished_; }
  const char* name() const override { return "brotli"; }

 private:
  BrotliDecoderState* state_;
  bool finished_ = false;
};

// Whether the bytes start a frame of the current zstd format (not a legacy or skippable one).
bool is_current_zstd_frame(std::string_view start) {
  uint32_t magic = 0;
  if (start.size() < sizeof magic) return false;
  std::memcpy(&magic, start.data(), sizeof magic);
  return magic == ZSTD_MAGICNUMBER;
}

class ZstdStream final : public BodyDecoder::Stream {
 public:
  ZstdStream() : context_(ZSTD_createDCtx()) {
    if (context_ != nullptr) {
      ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    }
  }
  ~ZstdStream() override { ZSTD_freeDCtx(context_); }

  // The library decodes a frame in one pass, with checks of its own, when a single call holds
  // all of it, and as a stream otherwise, and the two do not refuse the same broken frames; it
  // also tells a legacy frame from its magic number only when the call that starts the frame
  // holds the whole prefix. So the start of each frame (the prefix, and a current frame's whole
  // header) is gathered and given to the library in a call of its own, and the rest follows as
  // it comes: every frame is streamed, and a body decodes the same however the network split it.
  DecodeStatus feed(std::string_view input, Sink& sink, std::string& error) override {
    while (!input.empty()) {
      if (!at_frame_start_) {
        if (const DecodeStatus status = decode(input, sink, error); status != DecodeStatus::Ok) {
          return status;
        }
        continue;
      }
      const size_t take = std::min(input.size(), frame_start_size() - held_.size());
      held_.append(input.substr(0, take));
      input.remove_prefix(take);
      if (held_.size() < frame_start_size()) continue;
      if (const DecodeStatus status = flush(sink, error); status != DecodeStatus::Ok) {
        return status;
      }
    }
    return DecodeStatus::Ok;
  }

  DecodeStatus flush(Sink& sink, std::string& error) override {
    if (held_.empty()) return DecodeStatus::Ok;
    at_frame_start_ = false;
    const std::string start = std::move(held_);
    held_.clear();
    std::string_view rest = start;
    const DecodeStatus status = decode(rest, sink, error);
    // No frame ends within its own start; should one, what follows starts the next.
    if (status != DecodeStatus::Ok || rest.empty()) return status;
    return feed(rest, sink, error);
  }

  bool complete() const override { return frame_done_; }
  const char* name() const override { return "zstd"; }

 private:
  // The bytes that start a frame: the prefix that tells its kind, then for a current frame the
  // rest of its header, whose length the frame header descriptor gives.
  size_t frame_start_size() const {
    if (held_.size() < kZstdFramePrefix || !is_current_zstd_frame(held_)) return kZstdFramePrefix;
    const auto descriptor = static_cast<unsigned char>(held_[kZstdFramePrefix - 1]);
    const bool single_segment = (descriptor & 0x20) != 0;
    constexpr size_t kDictionaryIdBytes[] = {0, 1, 2, 4};
    constexpr size_t kContentSizeBytes[] = {0, 2, 4, 8};
    const size_t content_size_flag = descriptor >> 6;
    const size_t content_size_bytes =
        content_size_flag == 0 && single_segment ? 1 : kContentSizeBytes[content_size_flag];
    return kZstdFramePrefix + (single_segment ? 0 : 1) + kDictionaryIdBytes[descriptor & 3] +
           content_size_bytes;
  }

  // Decodes from the front of `input` until it is used up or a frame ends, and drops what it
  // used.
  DecodeStatus decode(std::string_view& input, Sink& sink, std::string& error) {
    if (context_ == nullptr) {
      error = "the decoder could not be set up";
      return DecodeStatus::Invalid;
    }
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    char out[kChunk];
    for (;;) {
      ZSTD_outBuffer output{out, sizeof out, 0};
      const size_t consumed_before = in.pos;
      const size_t result = ZSTD_decompressStream(context_, &output, &in);
      if (ZSTD_isError(result)) {
        error = ZSTD_getErrorName(result);
        return DecodeStatus::Invalid;
      }
      if (!sink.append(out, output.pos)) return DecodeStatus::TooLarge;
      const size_t consumed = in.pos - consumed_before;
      frame_header_.append(input.data() + consumed_before,
                           std::min(consumed, kZstdFrameHeaderMax - frame_header_.size()));
      frame_output_ += output.pos;
      // A call that moved nothing says nothing about the frame (it may ask for the next one).
      if (consumed > 0 || output.pos > 0) {
        frame_done_ = result == 0;
        if (frame_done_) {
          if (!frame_size_kept()) {
            error = ZSTD_getErrorString(ZSTD_error_corruption_detected);
            return DecodeStatus::Invalid;
          }
          frame_header_.clear();
          frame_output_ = 0;
          at_frame_start_ = true;
          input.remove_prefix(in.pos);
          return DecodeStatus::Ok;
        }
      }
      if (in.pos == in.size && output.pos < output.size) {
        input.remove_prefix(in.pos);
        return DecodeStatus::Ok;
      }
    }
  }

  // Whether the frame just ended decoded to the content size its header declares, if it
  // declares one: the library's streaming does not always check it (an empty last block ends
  // a frame unchecked).
  bool frame_size_kept() const {
    if (!is_current_zstd_frame(frame_header_)) return true;  // legacy and skippable frames
    const unsigned long long declared =
        ZSTD_getFrameContentSize(frame_header_.data(), frame_header_.size());
    return declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR ||
           declared == frame_output_;
  }

  ZSTD_DCtx* context_;
  std::string held_;  // the start of a frame, until it is whole
  bool at_frame_start_ = true;
  bool frame_done_ = false;
  std::string frame_header_;   // the first bytes of the current frame
  uint64_t frame_output_ = 0;  // bytes the current frame has decoded to so far
};

}  // namespace

ContentCoding coding_from_header(std::string_view value) {
  value = trim(value);
  if (iequals(value, "br")) return ContentCoding::Brotli;
  if (iequals(value, "gzip")) return ContentCoding::Gzip;
  if (iequals(value, "deflate")) return ContentCoding::Deflate;
  if (iequals(value, "zstd")) return ContentCoding::Zstd;
  return ContentCoding::Identity;
}

BodyDecoder::BodyDecoder(ContentCoding coding, size_t decoded_limit, size_t raw_limit)
    : decoded_limit_(decoded_limit), raw_limit_(raw_limit) {
  switch (coding) {
    case ContentCoding::Identity:
      break;
    case ContentCoding::Brotli:
      stream_ = std::make_unique<BrotliStream>();
      break;
    case ContentCoding::Gzip:
      stream_ = std::make_unique<ZlibStream>(true);
      break;
    case ContentCoding::Deflate:
      stream_ = std::make_unique<ZlibStream>(false);
      break;
    case ContentCoding::Zstd:
      stream_ = std::make_unique<ZstdStream>();
      break;
  }
}

BodyDecoder::~BodyDecoder() = default;

DecodeStatus BodyDecoder::fail(std::string text) {
  error_ = std::move(text);
  return DecodeStatus::Invalid;
}

DecodeStatus BodyDecoder::feed(std::string_view raw) {
  if (raw.size() > raw_limit_ - raw_size_) return DecodeStatus::TooLarge;
  raw_size_ += raw.size();
  Sink sink(body_, decoded_limit_);
  if (!stream_)
    return sink.append(raw.data(), raw.size()) ? DecodeStatus::Ok : DecodeStatus::TooLarge;
  return stream_->feed(raw, sink, error_);
}

DecodeStatus BodyDecoder::finish() {
  if (!stream_ || raw_size_ == 0) return DecodeStatus::Ok;
  Sink sink(body_, decoded_limit_);
  if (const DecodeStatus status = stream_->flush(sink, error_); status != DecodeStatus::Ok) {
    return status;
  }
  if (stream_->complete()) return DecodeStatus::Ok;
  return fail(std::string("unexpected end of the ") + stream_->name() + " stream");
}

}  // namespace supply::web
