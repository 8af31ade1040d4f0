/*
 * Checks BodyDecoder against text compressed by the helpers of body_encoders.h and against streams
 * spelled out byte by byte. A test builds a decoder for one coding with two caps, pushes the raw
 * bytes through decode(), and compares the status, the decoded body and at times the error text.
 * The splitting into pieces is varied on purpose, because a request body may arrive cut at any
 * byte and the answer must not depend on where. The decoded size and the raw size are capped apart
 * from each other, so the tests choose their numbers so that one cap is reached well before the
 * other.
 */
#include "web/body_decoder.h"

#include <zstd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "body_encoders.h"

namespace supply::web {
namespace {

using namespace test_encoders;

// Cap on decoded bytes, the second constructor argument.
constexpr size_t kLimit = 2'097'152;
// Cap on raw bytes, the third argument. At eight times kLimit it stays out of play wherever a test
// is about the decoded size.
constexpr size_t kRawLimit = 16 * 1024 * 1024;

// Feeds the raw bytes in pieces of `piece` bytes; the first status that is not Ok, or finish().
DecodeStatus decode(BodyDecoder& decoder, std::string_view raw, size_t piece) {
  // `piece` must be above zero or the loop would not advance. The last piece may be shorter, since
  // substr stops at the end, and empty input goes straight to finish().
  for (size_t at = 0; at < raw.size(); at += piece) {
    const DecodeStatus status = decoder.feed(raw.substr(at, piece));
    // finish() is not called after a failed feed, so the status returned is the one of the piece
    // that failed.
    if (status != DecodeStatus::Ok) return status;
  }
  return decoder.finish();
}

// The result is exactly `size` bytes long when `size` is at least 39: the 37 bytes of the opening,
// then letters up to size - 2, then the two closing characters. The cap tests rely on this exact
// length.
std::string sample_json(size_t size) {
  std::string text = R"({"sku_name":"Laptop@DC_1","padding":")";
  while (text.size() + 2 < size) text.push_back(static_cast<char>('a' + text.size() % 26));
  return text + "\"}";
}

TEST(ContentCodingTest, HeaderValuesAreTrimmedAndCaseBlind) {
  // Only a single known name selects a decoder. Lists such as "gzip, br", the alias "x-gzip" and
  // unknown names come out as Identity, the same as an empty value.
  const std::vector<std::pair<std::string_view, ContentCoding>> cases = {
      {"br", ContentCoding::Brotli},         {"gzip", ContentCoding::Gzip},
      {" GZIP ", ContentCoding::Gzip},       {"\tDeflate", ContentCoding::Deflate},
      {"ZsTd", ContentCoding::Zstd},         {"identity", ContentCoding::Identity},
      {"", ContentCoding::Identity},         {"x-gzip", ContentCoding::Identity},
      {"gzip, br", ContentCoding::Identity}, {"compress", ContentCoding::Identity},
  };
  for (const auto& [value, coding] : cases) EXPECT_EQ(coding_from_header(value), coding) << value;
}

TEST(BodyDecoderTest, EveryCodingDecodesWhateverTheChunking) {
  const std::string json = sample_json(200'000);
  for (ContentCoding coding : kCodings) {
    const std::string raw = encode(coding, json);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, raw.size()}) {
      // The Identity stream is as long as the JSON, 200,000 bytes, so it always skips this round.
      if (piece == 1 && raw.size() > 50'000) continue;  // byte by byte only for small streams
      BodyDecoder decoder(coding, kLimit, kRawLimit);
      ASSERT_EQ(decode(decoder, raw, piece), DecodeStatus::Ok)
          << static_cast<int>(coding) << " piece " << piece << ": " << decoder.error();
      EXPECT_EQ(decoder.body(), json);
    }
  }
}

// kLimit bytes must pass and kLimit + 1 must not. Even the refused body may hold no more than
// kLimit bytes, so the cap has to be applied before output is appended.
TEST(BodyDecoderTest, DecodedSizeCapHoldsExactlyAtTheLimit) {
  const std::string at_limit = sample_json(kLimit);
  const std::string over_limit = sample_json(kLimit + 1);
  for (ContentCoding coding : kCodings) {
    BodyDecoder fits(coding, kLimit, kRawLimit);
    EXPECT_EQ(decode(fits, encode(coding, at_limit), 65536), DecodeStatus::Ok)
        << static_cast<int>(coding) << ": " << fits.error();
    EXPECT_EQ(fits.body().size(), kLimit);
    BodyDecoder too_big(coding, kLimit, kRawLimit);
    EXPECT_EQ(decode(too_big, encode(coding, over_limit), 65536), DecodeStatus::TooLarge);
    EXPECT_LE(too_big.body().size(), kLimit);
  }
}

TEST(BodyDecoderTest, SmallBombsStopAtTheCapWithoutInflatingWhole) {
  // Four times kLimit once decoded, while the assertion below keeps the raw form under 200,000
  // bytes. The raw cap therefore cannot be what stops the decoder. Identity is left out because
  // its raw form is as large as the text.
  const std::string expanded(8 * 1024 * 1024, ' ');  // 8 MiB of blanks
  for (ContentCoding coding :
       {ContentCoding::Brotli, ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Zstd}) {
    const std::string raw = encode(coding, expanded);
    ASSERT_LT(raw.size(), 200'000u);
    BodyDecoder decoder(coding, kLimit, kRawLimit);
    EXPECT_EQ(decode(decoder, raw, 65536), DecodeStatus::TooLarge) << static_cast<int>(coding);
    EXPECT_LE(decoder.body().size(), kLimit);
  }
}

TEST(BodyDecoderTest, RawBytesAreCappedToo) {
  // A zlib stream that is nothing but empty stored blocks: its raw size grows, its output
  // does not.
  std::string raw = "\x78\x01";
  // The explicit length of 5 is needed because the literal starts with NUL bytes, which would
  // otherwise end it. In total the stream is 2 + 1000 * 5 = 5002 bytes.
  for (int i = 0; i < 1000; ++i) raw += std::string("\x00\x00\x00\xff\xff", 5);

  BodyDecoder unlimited(ContentCoding::Deflate, kLimit, kRawLimit);
  // Only feed() is called here: the stream has no final block, so it is valid but not complete.
  EXPECT_EQ(unlimited.feed(raw), DecodeStatus::Ok);  // valid so far, and nothing decoded
  EXPECT_TRUE(unlimited.body().empty());
  BodyDecoder decoder(ContentCoding::Deflate, kLimit, 1000);
  // Ten pieces of 100 bytes reach the cap of 1000; the pieces after that would pass it.
  EXPECT_EQ(decode(decoder, raw, 100), DecodeStatus::TooLarge);
  EXPECT_TRUE(decoder.body().empty());

  // The raw cap is inclusive: ten bytes fit a cap of 10 and the eleventh is refused, although the
  // decoded cap is far away.
  BodyDecoder plain(ContentCoding::Identity, kLimit, 10);
  EXPECT_EQ(plain.feed("0123456789"), DecodeStatus::Ok);
  EXPECT_EQ(plain.feed("x"), DecodeStatus::TooLarge);
}

struct InvalidCase {
  ContentCoding coding;
  std::string raw;
  std::string_view error;  // the start of the reason
};

TEST(BodyDecoderTest, BrokenStreamsAreInvalidWithAReason) {
  const std::string json = R"({"sku_name":"A@B"})";
  const std::string gzipped = gzip(json);
  const std::string zstd_window = [] {
    // A frame that declares a 128 MiB window and no content size.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // The window is given as a power of two: 2^27 bytes is 128 MiB.
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 27);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    std::string input(1000, 'x');
    std::string out(4096, '\0');
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // Starting with ZSTD_e_continue leaves the total size unknown to the encoder. Were ZSTD_e_end
    // the first call, the encoder would take the size from the input and shrink the window to suit
    // 1000 bytes.
    ZSTD_compressStream2(context, &output, &in, ZSTD_e_continue);
    // The call returns how much is left to flush, so zero means that the frame is complete.
    while (ZSTD_compressStream2(context, &output, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(context);
    out.resize(output.pos);
    return out;
  }();
  // Extra bytes are judged by coding. After a gzip stream they are read as the header of another
  // member and fail the header check, while deflate and brotli allow one stream only and report
  // data after its end. Cutting the last 4 bytes of the gzip stream removes only part of its
  // trailer, so all the content is there and the stream still counts as unfinished.
  const std::vector<InvalidCase> cases = {
      {ContentCoding::Gzip, json, "incorrect header check"},
      {ContentCoding::Deflate, json, "incorrect header check"},
      {ContentCoding::Gzip, gzipped.substr(0, gzipped.size() - 4),
       "unexpected end of the gzip stream"},
      {ContentCoding::Gzip, gzipped + "trailing", "incorrect header check"},
      {ContentCoding::Deflate, zlib_deflate(json) + "x",
       "unexpected data after the end of the deflate stream"},
      {ContentCoding::Brotli, "\xff\xff\xff\xff not brotli", "invalid brotli data"},
      {ContentCoding::Brotli, brotli(json) + "x", "unexpected data after the end of the brotli"},
      {ContentCoding::Brotli, brotli(json).substr(0, 3), "unexpected end of the brotli stream"},
      {ContentCoding::Zstd, json, "Unknown frame descriptor"},
      {ContentCoding::Zstd, zstd(json).substr(0, 10), "unexpected end of the zstd stream"},
      {ContentCoding::Zstd, zstd_window, "Frame requires too much memory"},
  };
  for (const auto& c : cases) {
    BodyDecoder decoder(c.coding, kLimit, kRawLimit);
    EXPECT_EQ(decode(decoder, c.raw, 4096), DecodeStatus::Invalid) << c.error;
    EXPECT_TRUE(decoder.error().starts_with(c.error)) << decoder.error();
  }
}

TEST(BodyDecoderTest, GzipMembersAndZstdFramesFollowingEachOtherAreJoined) {
  BodyDecoder gzip_decoder(ContentCoding::Gzip, kLimit, kRawLimit);
  // Pieces of 5 bytes do not line up with the joint, so one piece can carry the end of the first
  // member and the start of the second.
  EXPECT_EQ(decode(gzip_decoder, gzip("[\"a\",") + gzip("\"b\"]"), 5), DecodeStatus::Ok);
  EXPECT_EQ(gzip_decoder.body(), R"(["a","b"])");
  BodyDecoder zstd_decoder(ContentCoding::Zstd, kLimit, kRawLimit);
  EXPECT_EQ(decode(zstd_decoder, zstd("[\"a\",") + zstd("\"b\"]"), 5), DecodeStatus::Ok);
  EXPECT_EQ(zstd_decoder.body(), R"(["a","b"])");
}

TEST(BodyDecoderTest, ZstdFramesNotOfTheirDeclaredSizeAreInvalidHoweverSplit) {
  const std::string magic("\x28\xb5\x2f\xfd", 4);
  const std::vector<std::string> frames = {
      // Declares 14592 bytes of content and ends at once with an empty last block.
      magic + std::string("\x60\x00\x38\x01\x00\x00", 6),
      // Declares 5 bytes and holds a raw block of 2.
      magic + std::string("\x20\x05\x11\x00\x00{}", 7),
  };
  for (const std::string& frame : frames) {
    // Runs from byte by byte up to the whole frame in one feed.
    for (size_t piece = 1; piece <= frame.size(); ++piece) {
      BodyDecoder decoder(ContentCoding::Zstd, kLimit, kRawLimit);
      EXPECT_EQ(decode(decoder, frame, piece), DecodeStatus::Invalid) << "piece " << piece;
      EXPECT_EQ(decoder.error(), "Data corruption detected") << "piece " << piece;
    }
  }
  // Followed by a sound frame, the sound one alone is not enough either.
  BodyDecoder decoder(ContentCoding::Zstd, kLimit, kRawLimit);
  // The sound frame comes first here, so the size check must also hold for a later frame.
  EXPECT_EQ(decode(decoder, zstd("[1]") + frames[0], 1), DecodeStatus::Invalid);
}

// A frame of the legacy v0.7 format: one raw block and the end block.
std::string legacy_zstd_frame(std::string_view content) {
  std::string frame("\x27\xb5\x2f\xfd", 4);
  frame += std::string("\x00\x38", 2);  // no content size; a window of 128 KiB
  const size_t size = content.size();
  // The block size takes 19 bits, high bits first: the 21 bytes of {"sku_name":"legacy"} give
  // 0x40, 0x00, 0x15. Content of 2^19 bytes or more would lose its upper bits.
  frame.push_back(static_cast<char>(0x40 | ((size >> 16) & 7)));  // raw block
  frame.push_back(static_cast<char>((size >> 8) & 0xFF));
  frame.push_back(static_cast<char>(size & 0xFF));
  frame += content;
  frame += std::string("\xc0\x00\x00", 3);  // end of frame
  return frame;
}

TEST(BodyDecoderTest, LegacyZstdFramesDecodeWhenTheLibraryReadsThem) {
  const std::string json = R"({"sku_name":"legacy"})";
  const std::string frame = legacy_zstd_frame(json);
  // Used as a probe: a library built without support for this format does not know the magic
  // number and returns the error value.
  if (ZSTD_getFrameContentSize(frame.data(), frame.size()) == ZSTD_CONTENTSIZE_ERROR) {
    GTEST_SKIP() << "this libzstd reads no v0.7 frames";
  }
  BodyDecoder decoder(ContentCoding::Zstd, kLimit, kRawLimit);
  ASSERT_EQ(decode(decoder, frame, 3), DecodeStatus::Ok) << decoder.error();
  EXPECT_EQ(decoder.body(), json);
}

TEST(BodyDecoderTest, BrokenZstdFramesGetOneAnswerHoweverSplit) {
  const std::string magic("\x28\xb5\x2f\xfd", 4);
  const std::vector<std::string> bodies = {
      // Declares no content and holds a compressed block of size 0.
      magic + std::string("\x30\x00\x05\x00\x00", 5),
      // Its content size byte and what follows spell a whole frame of their own.
      magic + "\x20" + magic + std::string("\x20\x02\x11\x00\x00hi", 8),
      // A sound frame, then the first of these.
      zstd("[1]") + magic + std::string("\x30\x00\x05\x00\x00", 5),
  };
  for (const std::string& raw : bodies) {
    BodyDecoder whole(ContentCoding::Zstd, kLimit, kRawLimit);
    // The answer to one single feed is the yardstick. The test does not fix which status that is,
    // only that status, body and error stay the same under every split.
    const DecodeStatus expected = decode(whole, raw, raw.size());
    for (size_t piece = 1; piece < raw.size(); ++piece) {
      BodyDecoder decoder(ContentCoding::Zstd, kLimit, kRawLimit);
      EXPECT_EQ(decode(decoder, raw, piece), expected) << "piece " << piece;
      EXPECT_EQ(decoder.body(), whole.body()) << "piece " << piece;
      EXPECT_EQ(decoder.error(), whole.error()) << "piece " << piece;
    }
  }
}

TEST(BodyDecoderTest, ALegacyZstdFrameAfterACurrentOneDecodesHoweverSplit) {
  const std::string legacy = legacy_zstd_frame(R"("b"])");
  if (ZSTD_getFrameContentSize(legacy.data(), legacy.size()) == ZSTD_CONTENTSIZE_ERROR) {
    GTEST_SKIP() << "this libzstd reads no v0.7 frames";
  }
  const std::string raw = zstd(R"(["a",)") + legacy;
  // Some splits put the end of the current frame and the start of the legacy one into the same
  // piece, others cut the legacy magic number itself.
  for (size_t piece = 1; piece <= raw.size(); ++piece) {
    BodyDecoder decoder(ContentCoding::Zstd, kLimit, kRawLimit);
    ASSERT_EQ(decode(decoder, raw, piece), DecodeStatus::Ok)
        << "piece " << piece << ": " << decoder.error();
    EXPECT_EQ(decoder.body(), R"(["a","b"])") << "piece " << piece;
  }
}

TEST(BodyDecoderTest, AnEmptyBodyIsEmptyInEveryCoding) {
  for (ContentCoding coding : kCodings) {
    BodyDecoder decoder(coding, kLimit, kRawLimit);
    // No feed() comes first. Zero bytes are no complete gzip, zlib, brotli or zstd stream, yet a
    // body that never had any data must finish as Ok.
    EXPECT_EQ(decoder.finish(), DecodeStatus::Ok);
    EXPECT_TRUE(decoder.body().empty());
  }
}

}  // namespace
}  // namespace supply::web
