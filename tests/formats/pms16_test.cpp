#include "formats/pms16.h"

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
               std::uint8_t prefill = 0, bool numbered = false) {
  const auto stride = static_cast<std::size_t>(rowStride(2 * static_cast<std::uint64_t>(width)));
  Decoded d;
  d.work.assign(workSize != 0 ? workSize : (static_cast<std::size_t>(height) + 1) * stride,
                prefill);
  if (numbered) {
    for (std::size_t i = 0; i < d.work.size(); ++i)
      d.work[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  d.whole = decodePms16(stream, width, height, stride, d.work);
  return d;
}

// The codes a stream uses, literal pixels counted as 00.
std::set<std::uint8_t> codesOf(const Bytes& stream) {
  std::set<std::uint8_t> codes;
  for (std::size_t i = 0; i < stream.size();) {
    const std::uint8_t code = stream[i];
    switch (code) {
    case 0xF8: i += 3; break;
    case 0xF9: i += 4u + stream[i + 1]; break;
    case 0xFA:
    case 0xFB: i += 1; break;
    case 0xFC: i += 6; break;
    case 0xFD: i += 4; break;
    case 0xFE:
    case 0xFF: i += 2; break;
    default:
      i += 2;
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
TEST(Pms16, EncodedImagesDecodeExactly) {
  const RoundTrip sizes[] = {{1, 1},   {2, 1},  {1, 7},    {3, 3},    {5, 4},
                             {13, 17}, {32, 9}, {640, 12}, {1000, 3}, {2, 300}};
  std::uint32_t seed = 100;
  for (const RoundTrip& size : sizes) {
    for (const bool structured : {true, false}) {
      const std::size_t count = static_cast<std::size_t>(size.width * size.height);
      std::vector<std::uint16_t> pixels;
      if (structured) {
        pixels = testkit::structuredImage16(size.width, size.height, seed);
      } else {
        const Bytes noise = testkit::randomBytes(2 * count, seed);
        for (std::size_t i = 0; i < count; ++i)
          pixels.push_back(static_cast<std::uint16_t>(noise[2 * i] | noise[2 * i + 1] << 8));
      }
      ++seed;
      const Bytes stream = testkit::encodePms16(pixels, size.width, size.height);
      const Decoded d = decode(stream, size.width, size.height);
      SCOPED_TRACE(testing::Message()
                   << size.width << "x" << size.height << (structured ? " structured" : " random"));
      ASSERT_TRUE(d.whole);
      const std::size_t w = static_cast<std::size_t>(size.width);
      const auto stride = static_cast<std::size_t>(rowStride(2 * w));
      for (std::size_t y = 0; y < static_cast<std::size_t>(size.height); ++y) {
        for (std::size_t x = 0; x < stride; ++x) {
          const std::uint16_t pixel = x < 2 * w ? pixels[y * w + x / 2] : 0;
          const std::uint8_t expected = static_cast<std::uint8_t>(x % 2 == 0 ? pixel : pixel >> 8);
          ASSERT_EQ(d.work[y * stride + x], expected) << "byte " << x << " y " << y;
        }
      }
      for (std::size_t i = static_cast<std::size_t>(size.height) * stride; i < d.work.size(); ++i)
        ASSERT_EQ(d.work[i], 0) << "extra row, byte " << i;
    }
  }
}

// The round trips above mean something only if the encoder reaches for every code.
TEST(Pms16, EncoderUsesEveryCode) {
  const std::vector<std::uint16_t> pixels = testkit::structuredImage16(320, 40, 8);
  const std::set<std::uint8_t> expected = {0x00, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  EXPECT_EQ(codesOf(testkit::encodePms16(pixels, 320, 40)), expected);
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
  bool numbered = false; // byte i of the buffer first holds 0x80 + i
};

// Hand-written streams for what an encoder never emits. Widths 1 and 2 have a stride of 4.
TEST(Pms16, HandWrittenStreams) {
  const std::uint8_t A = 0xAA; // a byte the decoder never wrote
  const Quirk quirks[] = {
      {"literal, low byte first", 1, 1, {0x34, 0x12}, true, {0x34, 0x12, 0, 0, 0, 0, 0, 0}},
      {"escaped literal", 1, 1, {0xF8, 0xFA, 0x00}, true, {0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
      {"packed pixels share the top bits",
       2,
       1,
       {0xF9, 0x01, 0xFF, 0x00, 0xFF},
       true,
       {0x1C, 0xE6, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"a packed pixel's own bits",
       1,
       1,
       {0xF9, 0x00, 0x00, 0xC3},
       true,
       {0x03, 0x18, 0, 0, 0, 0, 0, 0}},
      {"fill of n + 3",
       3,
       1,
       {0xFD, 0x00, 0x34, 0x12},
       true,
       {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"pixel pair n + 2 times",
       4,
       1,
       {0xFC, 0x00, 0x01, 0x00, 0x02, 0x00},
       true,
       {1, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"copies from one and two rows up",
       2,
       3,
       {1, 0, 2, 0, 0xFF, 0x00, 0xFE, 0x00},
       true,
       {1, 0, 2, 0, 1, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0, 0}},
      {"above right, above left",
       2,
       2,
       {1, 0, 2, 0, 0xFA, 0xFB},
       true,
       {1, 0, 2, 0, 2, 0, 1, 0, 0, 0, 0, 0}},
      // Rows without padding: FA at a row's last pixel is the row's own first pixel, FB at
      // x = 0 the last pixel of the row two above.
      {"FA at the end of an even row", 2, 1, {1, 0, 0xFA}, true, {1, 0, 1, 0, 0, 0, 0, 0}},
      {"FB at the start of an even row",
       2,
       3,
       {1, 0, 2, 0, 3, 0, 4, 0, 0xFB, 5, 0},
       true,
       {1, 0, 2, 0, 3, 0, 4, 0, 2, 0, 5, 0, 0, 0, 0, 0}},
      // With an odd width both reach the padding after a row; the buffer is numbered
      // (byte i holds 0x80 + i) to show which bytes they read.
      // The padding that they reach was zeroed when the decoder stepped over it.
      {"FA of an odd row takes the padding above, which reads 0",
       1,
       2,
       {1, 0, 0xFA},
       true,
       {1, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x89, 0x8A, 0x8B},
       0,
       0,
       true},
      {"FB of an odd row takes the padding two rows up, which reads 0",
       1,
       3,
       {1, 0, 2, 0, 0xFB},
       true,
       {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x8C, 0x8D, 0x8E, 0x8F},
       0,
       0,
       true},
      {"diagonal copies from before the buffer read 0",
       2,
       1,
       {0xFA, 0xFB},
       true,
       {0, 0, 0, 0, A, A, A, A},
       0,
       A},
      // Three pixels in a 1-pixel row: the next row starts after them plus the padding.
      {"a run is not cut at the row's end",
       1,
       2,
       {0xFD, 0x00, 0x34, 0x12, 0x56, 0x78},
       true,
       {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0, 0, 0x56, 0x78, 0, 0}},
      // Three pixels from one row up with a stride of 4: bytes 8 and 9 repeat what the same
      // run wrote at 4 and 5.
      {"an overlapping copy repeats what it wrote",
       1,
       2,
       {1, 0, 0xFF, 0x01},
       true,
       {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"a copy from before the buffer reads 0",
       1,
       2,
       {1, 0, 0xFE, 0x01},
       true,
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       0,
       A},
      {"a run past the buffer's end is cut there",
       1,
       1,
       {0xFD, 0xFF, 1, 2},
       true,
       {1, 2, 1, 2, 1, 2, 1, 2}},
      {"packed pixels past the buffer's end",
       4,
       1,
       {0xF9, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       true,
       {0xFF, 0xFF, 0xFF, 0xFF},
       4},
      {"the stream ends inside a pixel", 1, 1, {0x34}, false, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"the stream ends where a short buffer ends inside a row",
       4,
       1,
       {1, 0, 2, 0},
       false,
       {1, 0, 2, 0},
       4},
      {"the stream ends inside the packed bytes",
       3,
       1,
       {0xF9, 0x02, 0x00, 0x01, 0x02},
       false,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the stream ends inside a pair",
       4,
       1,
       {0xFC, 0x00, 1, 0, 2},
       false,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the stream ends after a row", 1, 2, {1, 0}, false, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The literals go four pixels a step; none may be written past the last one.
      {"the stream ends inside a code after literals",
       8,
       1,
       {1, 0, 2, 0, 3, 0, 0xFD, 0x00},
       false,
       withTail({1, 0, 2, 0, 3, 0}, 32, A),
       0,
       A},
      {"the stream ends right after four literals",
       8,
       1,
       {1, 0, 2, 0, 3, 0, 4, 0},
       false,
       withTail({1, 0, 2, 0, 3, 0, 4, 0}, 32, A),
       0,
       A},
      {"a code right after four literals near the row's end",
       6,
       1,
       {1, 0, 2, 0, 3, 0, 4, 0, 0xF8, 0xF9, 0x00, 6, 0},
       true,
       withTail({1, 0, 2, 0, 3, 0, 4, 0, 0xF9, 0x00, 6, 0}, 24, A),
       0,
       A},
      {"a fill of 18 bytes stops at its end",
       12,
       1,
       {0xFD, 0x06, 0x34, 0x12},
       false,
       withTail({0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12,
                 0x34, 0x12, 0x34, 0x12},
                48, A),
       0,
       A},
  };
  for (const Quirk& q : quirks) {
    const Decoded d = decode(q.stream, q.width, q.height, q.workSize, q.prefill, q.numbered);
    EXPECT_EQ(d.whole, q.whole) << q.what;
    EXPECT_EQ(d.work, q.work) << q.what;
  }
}

} // namespace
} // namespace quorvex
