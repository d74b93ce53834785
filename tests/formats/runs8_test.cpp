#include "formats/runs8.h"

#include "bitmap/bmp_image.h"
#include "support/pms_encoder.h"
#include "support/test_images.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  bool whole = false;
  Bytes work;
};

// Decodes into a WorkBuffer of (height + 1) rows, or `workSize` bytes when given, first
// set to `prefill` so that the test sees which bytes the decoder wrote.
Decoded decode(const Bytes& stream, int width, int height, std::size_t workSize = 0,
               std::uint8_t prefill = 0) {
  const auto stride = static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width)));
  Decoded d;
  d.work.assign(workSize != 0 ? workSize : (static_cast<std::size_t>(height) + 1) * stride,
                prefill);
  d.whole = decodeRuns8(stream, width, height, stride, d.work);
  return d;
}

// The codes a stream uses, literal pixels counted as 00.
std::set<std::uint8_t> codesOf(const Bytes& stream) {
  std::set<std::uint8_t> codes;
  for (std::size_t i = 0; i < stream.size();) {
    const std::uint8_t code = stream[i];
    switch (code) {
    case 0xF8: i += 2; break;
    case 0xFC: i += 4; break;
    case 0xFD: i += 3; break;
    case 0xFE:
    case 0xFF: i += 2; break;
    default:
      i += 1;
      codes.insert(0);
      continue;
    }
    codes.insert(code);
  }
  return codes;
}

struct RoundTrip {
  int width;
  int height;
};

// Random and structured images of odd and even sizes come back exactly, and nothing is
// written outside the rows: the padding and the extra row keep their zeros.
TEST(Runs8, EncodedImagesDecodeExactly) {
  const RoundTrip sizes[] = {{1, 1},   {2, 1},  {1, 7},    {3, 3},    {5, 4},
                             {13, 17}, {31, 9}, {640, 12}, {1000, 3}, {3, 300}};
  std::uint32_t seed = 1;
  for (const RoundTrip& size : sizes) {
    for (const bool structured : {true, false}) {
      const std::size_t count = static_cast<std::size_t>(size.width * size.height);
      const Bytes pixels = structured ? testkit::structuredImage8(size.width, size.height, seed)
                                      : testkit::randomBytes(count, seed);
      ++seed;
      const Bytes stream = testkit::encodeRuns8(pixels, size.width, size.height);
      const Decoded d = decode(stream, size.width, size.height);
      SCOPED_TRACE(testing::Message()
                   << size.width << "x" << size.height << (structured ? " structured" : " random"));
      ASSERT_TRUE(d.whole);
      const std::size_t w = static_cast<std::size_t>(size.width);
      const auto stride = static_cast<std::size_t>(rowStride(w));
      for (std::size_t y = 0; y < static_cast<std::size_t>(size.height); ++y) {
        for (std::size_t x = 0; x < stride; ++x) {
          const std::uint8_t expected = x < w ? pixels[y * w + x] : 0;
          ASSERT_EQ(d.work[y * stride + x], expected) << "x " << x << " y " << y;
        }
      }
      for (std::size_t i = static_cast<std::size_t>(size.height) * stride; i < d.work.size(); ++i)
        ASSERT_EQ(d.work[i], 0) << "extra row, byte " << i;
    }
  }
}

// The round trips above mean something only if the encoder reaches for every code.
TEST(Runs8, EncoderUsesEveryCode) {
  const Bytes pixels = testkit::structuredImage8(320, 40, 7);
  const std::set<std::uint8_t> expected = {0x00, 0xF8, 0xFC, 0xFD, 0xFE, 0xFF};
  EXPECT_EQ(codesOf(testkit::encodeRuns8(pixels, 320, 40)), expected);
  // F9 to FB stand for themselves.
  const Bytes plain = {0xF9, 0xFA, 0xFB, 0xF8, 0xFC};
  EXPECT_EQ(testkit::encodeRuns8(plain, 5, 1), (Bytes{0xF9, 0xFA, 0xFB, 0xF8, 0xF8, 0xF8, 0xFC}));
}

// `head`, then `fill` up to `size` bytes.
Bytes withTail(Bytes head, std::size_t size, std::uint8_t fill) {
  head.resize(size, fill);
  return head;
}

struct Quirk {
  const char* what;
  int width;
  int height;
  Bytes stream;
  bool whole;
  Bytes work; // the whole WorkBuffer afterwards
  std::size_t workSize = 0;
  std::uint8_t prefill = 0;
};

// Hand-written streams for what an encoder never emits. Widths 2 and 3 have a stride of 4.
TEST(Runs8, HandWrittenStreams) {
  const Quirk quirks[] = {
      {"escaped literal", 2, 1, {0xF8, 0xFF, 0x05}, true, {0xFF, 0x05, 0, 0, 0, 0, 0, 0}},
      {"F9 FA FB are pixels", 3, 1, {0xF9, 0xFA, 0xFB}, true, {0xF9, 0xFA, 0xFB, 0, 0, 0, 0, 0}},
      {"fill of n + 4", 4, 1, {0xFD, 0x00, 0x07}, true, {7, 7, 7, 7, 0, 0, 0, 0}},
      {"pair of n + 3",
       6,
       1,
       {0xFC, 0x00, 0x01, 0x02},
       true,
       {1, 2, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"copies from one and two rows up",
       3,
       3,
       {1, 2, 3, 0xFF, 0x00, 0xFE, 0x00},
       true,
       {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0, 0}},
      // What the buffer held before does not show through: the padding after each row is
      // zeroed as the decoder steps over it, the row after the image is left alone.
      {"the padding is zeroed, the buffer's other bytes are not",
       5,
       2,
       {1, 2, 3, 4, 5, 0xFF, 0x02},
       true,
       {1, 2, 3, 4, 5,    0,    0,    0,    1,    2,    3,    4,
        5, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
       0,
       0xAA},
      // The fill of 4 runs over the 2-pixel row into its padding; the next row starts
      // after the run plus the padding (4 + 2).
      {"a run is not cut at the row's end",
       2,
       2,
       {0xFD, 0x00, 0x07, 0x01, 0x02},
       true,
       {7, 7, 7, 7, 0, 0, 1, 2, 0, 0, 0, 0}},
      // Eight bytes from one row up with a stride of 4: bytes 8 and 9 repeat what the same
      // run wrote at 4 and 5.
      {"an overlapping copy repeats what it wrote",
       2,
       3,
       {1, 2, 0xFF, 0x05, 3, 4},
       true,
       {1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 0, 0, 3, 4}},
      {"a copy from before the buffer reads 0",
       2,
       2,
       {1, 2, 0xFE, 0x03},
       true,
       {1, 2, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0},
       0,
       0xAA},
      {"a run past the buffer's end is cut there",
       2,
       2,
       {0xFD, 0xFF, 0x07},
       true,
       {7, 7, 7, 7, 7, 7, 7, 7},
       8},
      {"the buffer ends inside the literals", 3, 1, {1, 2, 3}, true, {1, 2}, 2},
      {"the stream ends inside a row", 3, 1, {1, 2}, false, {1, 2, 0, 0, 0, 0, 0, 0}},
      {"the stream ends inside a code", 4, 1, {0xFD, 0x00}, false, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"the stream ends inside an escape", 1, 1, {0xF8}, false, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"an empty stream for no rows", 3, 0, {}, true, {0, 0, 0, 0}},
      // The fast paths write eight or sixteen bytes a step; none may write past its run.
      {"the stream ends inside a long run of literals",
       20,
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xF8},
       false,
       withTail({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 40, 0xAA),
       0,
       0xAA},
      {"the stream ends inside a code after literals",
       20,
       1,
       {1, 2, 3, 4, 5, 6, 0xFD, 0x00},
       false,
       withTail({1, 2, 3, 4, 5, 6}, 40, 0xAA),
       0,
       0xAA},
      {"the buffer ends inside a long run of literals",
       20,
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       10},
      {"escapes and F9 to FB inside a long run of literals",
       12,
       1,
       {1, 0xF9, 2, 0xF8, 0xFE, 3, 4, 5, 6, 7, 0xFB, 8, 0xF8, 0xF8, 9},
       true,
       withTail({1, 0xF9, 2, 0xFE, 3, 4, 5, 6, 7, 0xFB, 8, 0xF8}, 24, 0xAA),
       0,
       0xAA},
      {"a fill of 9 stops at its end",
       12,
       1,
       {0xFD, 0x05, 0x07},
       false,
       withTail({7, 7, 7, 7, 7, 7, 7, 7, 7}, 24, 0xAA),
       0,
       0xAA},
      {"a copy of 19 from the row above stops at its end", 24, 2,
       withTail({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,   13,
                 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0xFF, 0x10},
                26, 0),
       false,
       withTail({1,  2,  3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                 23, 24, 1, 2, 3, 4, 5, 6, 7, 8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
                72, 0xAA),
       0, 0xAA},
      {"a pair fill of 18 stops at its end",
       20,
       1,
       {0xFC, 0x06, 0x01, 0x02},
       false,
       withTail({1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 40, 0xAA),
       0,
       0xAA},
  };
  for (const Quirk& q : quirks) {
    const Decoded d = decode(q.stream, q.width, q.height, q.workSize, q.prefill);
    EXPECT_EQ(d.whole, q.whole) << q.what;
    EXPECT_EQ(d.work, q.work) << q.what;
  }
}

} // namespace
} // namespace quorvex
