#include "formats/vsp_planes.h"
#include "support/vsp_reference.h"

#include "formats/pixel_kernels.h"
#include "formats/vsp.h"
#include "support/vsp_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

// Planes with the structure the codes describe: runs, pairs, copies of the column to the
// left and of earlier planes (plain and inverted), and noise that includes the values 0-7.
Bytes structuredPlanes(int columns, int rows, std::uint32_t seed) {
  const std::size_t w = static_cast<std::size_t>(columns);
  const std::size_t h = static_cast<std::size_t>(rows);
  Bytes planes(4 * w * h);
  std::mt19937 random(seed);
  auto below = [&](std::uint32_t n) { return static_cast<std::size_t>(random() % n); };
  for (std::size_t m = 0; m < w; ++m) {
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t* strip = planes.data() + k * w * h + m;
      for (std::size_t r = 0; r < h;) {
        const std::size_t length = std::min(h - r, 1 + below(below(4) == 0 ? 300 : 12));
        const std::size_t kind = below(6);
        const std::uint8_t a = static_cast<std::uint8_t>(random());
        const std::uint8_t b = static_cast<std::uint8_t>(random());
        const std::size_t source = k > 0 ? below(static_cast<std::uint32_t>(k)) : 0;
        for (std::size_t i = 0; i < length; ++i, ++r) {
          std::uint8_t& out = strip[r * w];
          if (kind == 1) {
            out = a;
          } else if (kind == 2) {
            out = i % 2 == 0 ? a : b;
          } else if (kind == 3 && m > 0) {
            out = (strip - 1)[r * w];
          } else if (kind >= 4 && k > 0) {
            const std::uint8_t from = (strip - (k - source) * w * h)[r * w];
            out = kind == 4 ? from : static_cast<std::uint8_t>(~from);
          } else {
            out = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 8 : random());
          }
        }
      }
    }
  }
  return planes;
}

// The encoder's streams decode to exactly their planes, and the extra row keeps its zeros.
TEST(VspPlanes, RoundTripsThroughTheEncoder) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 2},   {1, 700}, {2, 1},
                                       {3, 5}, {7, 513}, {80, 400}};
  std::uint32_t seed = 1;
  for (const auto& [columns, rows] : sizes) {
    for (int round = 0; round < 4; ++round, ++seed) {
      const Bytes planes = structuredPlanes(columns, rows, seed);
      quorvex::testkit::VspCodeCounts counts{};
      const Bytes stream = quorvex::testkit::encodeVspPlanes(planes, columns, rows, &counts);
      Bytes work(static_cast<std::size_t>((rows + 1) * columns * 4));
      ASSERT_TRUE(quorvex::decodeVspPlanes(stream, columns, rows, work))
          << columns << "x" << rows << " seed " << seed;
      EXPECT_TRUE(std::equal(planes.begin(), planes.end(), work.begin()))
          << columns << "x" << rows << " seed " << seed;
      EXPECT_TRUE(std::all_of(work.begin() + static_cast<std::ptrdiff_t>(planes.size()), work.end(),
                              [](std::uint8_t byte) { return byte == 0; }));
      if (columns * rows >= 3000) {
        for (std::size_t code = 0; code < counts.size(); ++code) {
          EXPECT_GT(counts[code], 0u) << "code " << code << " unused at " << columns << "x" << rows;
        }
      }
      // The stream ends with the last strip: one byte less runs out.
      if (!stream.empty()) {
        EXPECT_FALSE(quorvex::decodeVspPlanes(std::span(stream).first(stream.size() - 1), columns,
                                              rows, work));
      }
    }
  }
}

struct StreamCase {
  const char* what;
  int columns;
  int rows;
  const char* stream;
  bool complete;
  const char* work;  // the whole buffer afterwards; it starts as EE bytes, so reads show
  int workSize = -1; // -1: (rows + 1) * columns * 4
};

// Quirks an encoder never emits, and damaged streams. The buffer starts filled with EE so
// that a read of a byte nobody wrote, or a wrapped read, shows in the result.
const StreamCase streamCases[] = {
    {"fills set plane 0 and clear the others", 1, 2, "01 01 AA 01 01 00 01 01 00 01 01 00", true,
     "AA AA 00 00 00 00 00 00 EE EE EE EE"},
    {"a pair goes down the strip", 1, 2, "02 00 11 22 33 44 55 66 77 88", true,
     "11 22 33 44 55 66 77 88 EE EE EE EE"},
    {"the invert mask is spent by the plane copy that used it", 1, 2, "AA 55 06 03 01 03 01 09 09",
     true, "AA 55 55 AA AA 55 09 09 EE EE EE EE"},
    {"the invert mask survives literals, pairs, column copies and strip ends", 1, 2,
     "06 AA 55 02 00 33 44 00 01 05 01", true, "AA 55 33 44 44 44 BB BB EE EE EE EE"},
    {"a run past a strip's end does not shift the next strip", 1, 2,
     "01 02 77 11 22 01 04 66 33 44", true, "77 77 11 22 66 66 33 44 66 EE EE EE"},
    {"07 escapes the values 00-07", 1, 1, "07 05 07 00 07 07 08", true, "05 00 07 08 EE EE EE EE"},
    {"a column copy takes the column to the left, row by row", 2, 3,
     "AA BB CC 01 02 09 01 02 09 01 02 09 00 02 00 02 00 02 00 02", true,
     "AA AA BB BB CC CC 09 09 09 09 09 09 09 09 09 09 09 09 09 09 09 09 09 09 EE EE EE EE EE EE "
     "EE EE"},
    {"a column copy before the buffer reads 0", 2, 1, "00 00 11 22 33 44 55 66 77", true,
     "00 44 11 55 22 66 33 77 EE EE EE EE EE EE EE EE"},
    {"a plane copy from the current or a later plane reads 0", 1, 1, "AA 05 00 06 05 00 03 00",
     true, "AA 00 FF AA EE EE EE EE"},
    {"an inverted plane copy longer than its distance repeats what it wrote", 1, 1,
     "AA 06 03 03 22 33", true, "AA 55 22 33 AA EE EE EE"},
    {"a fill past the buffer's end is cut", 1, 1, "11 22 33 01 FF 99", true,
     "11 22 33 99 99 99 99 99"},
    {"a pair run past the buffer's end is cut", 1, 1, "11 22 33 02 FF 12 34", true,
     "11 22 33 12 34 12 34 12"},
    {"a column copy past the buffer's end is cut", 1, 1, "11 22 33 00 FF", true,
     "11 22 33 33 33 33 33 33"},
    {"a plane copy past the buffer's end is cut and reads what it wrote", 1, 1, "11 22 33 06 03 FF",
     true, "11 22 33 EE DD CC 11 22"},
    {"a strided fill past the buffer's end is cut", 2, 1, "11 22 33 44 55 66 77 01 FF 99", true,
     "11 55 22 66 33 77 44 99 EE 99 EE 99 EE 99 EE 99"},
    {"a buffer too small for the planes is never passed", 2, 2,
     "01 01 11 01 01 22 01 01 33 01 01 44 01 01 55 01 01 66 01 01 77 01 01 88", true, "11 55 11",
     3},
    {"bytes after the last strip are not read", 1, 1, "11 22 33 44 01", true,
     "11 22 33 44 EE EE EE EE"},
    {"an empty stream runs out", 1, 2, "", false, "EE EE EE EE EE EE EE EE EE EE EE EE"},
    {"a stream that ends between strips runs out", 1, 2, "AA BB", false,
     "AA BB EE EE EE EE EE EE EE EE EE EE"},
    {"a stream that ends after an invert mask runs out", 1, 1, "11 06", false,
     "11 EE EE EE EE EE EE EE"},
    {"a fill without its byte runs out", 1, 2, "01 01", false,
     "EE EE EE EE EE EE EE EE EE EE EE EE"},
    {"a pair without its second byte runs out", 1, 2, "02 00 11", false,
     "EE EE EE EE EE EE EE EE EE EE EE EE"},
    {"a column copy without its count runs out", 1, 2, "00", false,
     "EE EE EE EE EE EE EE EE EE EE EE EE"},
    {"a plane copy without its count runs out", 1, 2, "AA AA 03", false,
     "AA AA EE EE EE EE EE EE EE EE EE EE"},
    {"an escape without its byte runs out", 1, 2, "07", false,
     "EE EE EE EE EE EE EE EE EE EE EE EE"},
};

TEST(VspPlanes, HandWrittenStreams) {
  for (const StreamCase& c : streamCases) {
    const std::size_t size = c.workSize >= 0
                                 ? static_cast<std::size_t>(c.workSize)
                                 : static_cast<std::size_t>((c.rows + 1) * c.columns * 4);
    Bytes work(size, 0xEE);
    EXPECT_EQ(quorvex::decodeVspPlanes(hex(c.stream), c.columns, c.rows, work), c.complete)
        << c.what;
    EXPECT_EQ(work, hex(c.work)) << c.what;
  }
}

// An image with no columns or rows has no strips and reads nothing.
TEST(VspPlanes, EmptyImagesReadNothing) {
  Bytes work(8, 0xEE);
  for (const auto& [columns, rows] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -1}}) {
    EXPECT_TRUE(quorvex::decodeVspPlanes({}, columns, rows, work)) << columns << "x" << rows;
  }
  EXPECT_EQ(work, Bytes(8, 0xEE));
}

// ---- decodeVsp16Pixels ----

// The pixel area of a 4-bit image, rows bottom-up, and whether the stream held every strip.
struct Decoded {
  bool complete = false;
  Bytes pixels;
};

// The planes in the WorkBuffer layout packed row by row into a bottom-up pixel area.
Bytes packedRows(const Bytes& planes, int columns, int rows) {
  const std::size_t w = static_cast<std::size_t>(columns);
  const std::size_t h = static_cast<std::size_t>(rows);
  const std::span<const std::uint8_t> all(planes);
  Bytes pixels(4 * w * h, 0xEE);
  for (std::size_t y = 0; y < h; ++y) {
    quorvex::mergeVspRow({all.subspan(y * w, w), all.subspan(w * h + y * w, w),
                          all.subspan(2 * w * h + y * w, w), all.subspan(3 * w * h + y * w, w)},
                         std::span(pixels).subspan((h - 1 - y) * 4 * w, 4 * w));
  }
  return pixels;
}

// What the converter makes today: the plane decoder on a zeroed WorkBuffer with its one
// spare row of four planes, then the merge.
Decoded throughThePlanes(std::span<const std::uint8_t> stream, int columns, int rows) {
  Bytes work(static_cast<std::size_t>((rows + 1) * columns * 4));
  Decoded result;
  result.complete = quorvex::decodeVspPlanes(stream, columns, rows, work);
  result.pixels = packedRows(work, columns, rows);
  return result;
}

// The new decoder on a pixel area full of EE bytes (it must not count on zeros), with a
// guard band after it that must keep its bytes.
Decoded straightToPixels(std::span<const std::uint8_t> stream, int columns, int rows) {
  const std::size_t size = static_cast<std::size_t>(4 * columns * rows);
  Bytes block(size + 64, 0xEE);
  Decoded result;
  result.complete = quorvex::decodeVsp16Pixels(stream, columns, rows, std::span(block).first(size));
  EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(size), block.end(),
                          [](std::uint8_t byte) { return byte == 0xEE; }))
      << "wrote past the pixel area at " << columns << "x" << rows;
  block.resize(size);
  result.pixels = std::move(block);
  return result;
}

// Same result flag as the plane decoder, and, for a complete stream, the same pixels.
void expectSameAsThePlanes(std::span<const std::uint8_t> stream, int columns, int rows,
                           const std::string& what) {
  const Decoded expected = throughThePlanes(stream, columns, rows);
  const Decoded actual = straightToPixels(stream, columns, rows);
  ASSERT_EQ(actual.complete, expected.complete) << what;
  if (expected.complete) {
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size()) << what;
    const auto [a, e] =
        std::mismatch(actual.pixels.begin(), actual.pixels.end(), expected.pixels.begin());
    EXPECT_TRUE(a == actual.pixels.end())
        << what << ": first difference at pixel byte " << (a - actual.pixels.begin()) << " of "
        << actual.pixels.size();
  }
}

// A strip of `rows` rows made of one code: a fill with `value`, or a column copy.
Bytes fillStrip(int rows, std::uint8_t value) {
  Bytes codes;
  for (int left = rows; left > 0; left -= 256)
    codes.insert(codes.end(), {0x01, static_cast<std::uint8_t>(std::min(left, 256) - 1), value});
  return codes;
}

Bytes columnCopyStrip(int rows) {
  Bytes codes;
  for (int left = rows; left > 0; left -= 256)
    codes.insert(codes.end(), {0x00, static_cast<std::uint8_t>(std::min(left, 256) - 1)});
  return codes;
}

struct PixelCase {
  const char* what;
  int columns;
  int rows;
  Bytes stream;
  bool complete;
};

// Images of up to 4096 rows are decoded a block of up to 8 columns at a time (fewer for
// rows above 910: 7 at 1000 rows, 1 at 4096); taller ones in place. The cases reach across
// those edges.
std::vector<PixelCase> quirkCases() {
  std::vector<PixelCase> cases = {
      {"a run past a strip's end does not shift the next strip", 1, 2,
       hex("01 02 77 11 22 01 04 66 33 44"), true},
      {"a run past the fourth plane is cut", 1, 1, hex("11 22 33 01 FF 99"), true},
      {"a pair run past the fourth plane is cut", 1, 1, hex("11 22 33 02 FF 12 34"), true},
      {"a column copy past the fourth plane is cut", 1, 1, hex("11 22 33 00 FF"), true},
      {"an inverted plane copy past the fourth plane repeats what it wrote", 1, 1,
       hex("11 22 33 06 03 FF"), true},
      {"the invert mask is spent by the plane copy that used it", 1, 2,
       hex("AA 55 06 03 01 03 01 09 09"), true},
      {"the invert mask survives literals, pairs, column copies and strip ends", 1, 2,
       hex("06 AA 55 02 00 33 44 00 01 05 01"), true},
      {"the invert mask survives the end of a column", 2, 1, hex("11 22 33 44 06 55 03 00 66 77"),
       true},
      {"a plane copy from the current or a later plane writes the mask", 1, 1,
       hex("AA 05 00 06 05 00 03 00"), true},
      {"a plane copy from the current plane in plane 0 writes the mask", 2, 3,
       hex("06 03 02 01 02 10 01 02 20 01 02 30 06 03 02 05 02 04 02 05 02"), true},
      {"a column copy of a single column repeats the byte above", 1, 3,
       hex("00 02 AB 00 01 CD 00 00 00 01 EF 00 00 00 00"), true},
      {"a column copy in column 0 of several reads 0", 3, 2,
       hex("00 01 00 01 00 01 00 01 11 22 33 44 55 66 77 88 00 01 00 01 00 01 00 01"), true},
      {"a column copy takes the column to the left, row by row", 2, 3,
       hex("AA BB CC 01 02 09 01 02 09 01 02 09 00 02 00 02 00 02 00 02"), true},
      {"literals stop at a strip's end", 1, 3, hex("11 22 33 44 55 66 77 88 99 AA BB CC"), true},
      {"07 escapes the values 00-07", 1, 1, hex("07 05 07 00 07 07 08"), true},
      {"one stretch of literals and escapes fills every strip of a column", 1, 2,
       hex("11 07 03 22 07 07 33 44 07 00 55"), true},
      {"escapes at a strip's last row and at the next strip's first", 1, 3,
       hex("11 22 07 05 07 06 33 44 55 66 77 88 99 AA"), true},
      {"a plane copy after literals that ran into a later strip copies for that strip", 1, 2,
       hex("11 22 33 03 00 44 55 04 01"), true},
      {"a run after literals that filled a strip starts the next strip", 1, 3,
       hex("11 22 33 01 02 44 02 00 55 66 77 88 99 AA"), true},
      {"literals that fill the last strip stop at the column's end", 2, 1,
       hex("11 22 33 44 00 00 55 66 77"), true},
      {"a stream that ends in a stretch across strips runs out", 1, 3, hex("11 22 33 44 55"),
       false},
      {"a stream that ends in an escape after literals across strips runs out", 1, 1,
       hex("11 22 07"), false},
      {"an empty stream runs out", 1, 2, {}, false},
      {"a stream that ends between strips runs out", 1, 2, hex("AA BB"), false},
      {"a stream that ends after an invert mask runs out", 1, 1, hex("11 06"), false},
      {"a fill without its byte runs out", 1, 2, hex("01 01"), false},
      {"a pair without its second byte runs out", 1, 2, hex("02 00 11"), false},
      {"a column copy without its count runs out", 1, 2, hex("00"), false},
      {"a plane copy without its count runs out", 1, 2, hex("AA AA 03"), false},
      {"an escape without its byte runs out", 1, 2, hex("07"), false},
      {"a stream that ends in the last column runs out", 3, 1,
       hex("11 22 33 44 55 66 77 88 99 AA BB"), false},
  };
  // Column copies at the edges of the blocks: every column is the one to its left with one
  // plane changed, so a column that copies the wrong neighbour shows.
  for (const auto& [columns, rows] :
       {std::pair{17, 5}, {33, 480}, {9, 1000}, {3, 4096}, {3, 4097}}) {
    Bytes stream;
    for (int m = 0; m < columns; ++m) {
      for (int k = 0; k < 4; ++k) {
        const Bytes strip = m == 0       ? fillStrip(rows, static_cast<std::uint8_t>(0x10 + k))
                            : k == m % 4 ? fillStrip(rows, static_cast<std::uint8_t>(0x40 + m))
                                         : columnCopyStrip(rows);
        stream.insert(stream.end(), strip.begin(), strip.end());
      }
    }
    cases.push_back({"column copies across the block edges", columns, rows, stream, true});
  }
  // Columns of literals with an escape every few bytes, so that each stretch runs down all
  // four strips of its column: in the scratch and, above 4096 rows, in place.
  for (const auto& [columns, rows] : {std::pair{3, 7}, {9, 480}, {2, 4097}}) {
    Bytes stream;
    for (int i = 0; i < 4 * columns * rows; ++i) {
      if (i % 5 == 3) stream.push_back(0x07);
      stream.push_back(static_cast<std::uint8_t>(i % 5 == 3 ? i % 8 : 8 + i * 37 % 248));
    }
    cases.push_back({"literal stretches across every strip", columns, rows, stream, true});
  }
  return cases;
}

// Each single-column case again as the second column of two, after a column of fills: an
// image of several columns takes the vector column loop where the processor has one, whose
// stream ends, strip ends and copies are its own code.
TEST(VspPixels, QuirksGiveThePixelsOfThePlaneDecoder) {
  for (const PixelCase& c : quirkCases()) {
    const std::string what =
        std::string(c.what) + " (" + std::to_string(c.columns) + "x" + std::to_string(c.rows) + ")";
    EXPECT_EQ(straightToPixels(c.stream, c.columns, c.rows).complete, c.complete) << what;
    expectSameAsThePlanes(c.stream, c.columns, c.rows, what);
    if (c.columns != 1) continue;
    Bytes second;
    for (int k = 0; k < 4; ++k) {
      const Bytes strip = fillStrip(c.rows, static_cast<std::uint8_t>(0x31 * (k + 1)));
      second.insert(second.end(), strip.begin(), strip.end());
    }
    second.insert(second.end(), c.stream.begin(), c.stream.end());
    EXPECT_EQ(straightToPixels(second, 2, c.rows).complete, c.complete) << what << ", second";
    expectSameAsThePlanes(second, 2, c.rows, what + ", as the second of two columns");
  }
}

// Round trips through the encoder at widths around the block width and heights that leave a
// short last group of rows: the pixels are the planes' own, and one byte less runs out.
TEST(VspPixels, RoundTripsThroughTheEncoder) {
  std::vector<std::pair<int, int>> sizes;
  for (const int columns : {1, 3, 7, 8, 9, 15, 16, 17, 80})
    for (const int rows : {1, 2, 7, 480})
      sizes.emplace_back(columns, rows);
  // Taller images: blocks of 7 columns at 1000 rows, of 1 at 4096; in place above.
  sizes.insert(sizes.end(), {{6, 1000}, {8, 1000}, {2, 4096}, {1, 4097}, {3, 4100}});
  std::uint32_t seed = 100;
  for (const auto& [columns, rows] : sizes) {
    for (int round = 0; round < 2; ++round, ++seed) {
      const std::string what =
          std::to_string(columns) + "x" + std::to_string(rows) + " seed " + std::to_string(seed);
      const Bytes planes = structuredPlanes(columns, rows, seed);
      const Bytes stream = quorvex::testkit::encodeVspPlanes(planes, columns, rows);
      const Decoded decoded = straightToPixels(stream, columns, rows);
      ASSERT_TRUE(decoded.complete) << what;
      EXPECT_TRUE(decoded.pixels == packedRows(planes, columns, rows)) << what;
      EXPECT_FALSE(
          straightToPixels(std::span(stream).first(stream.size() - 1), columns, rows).complete)
          << what;
    }
  }
}

// Streams of random codes, runs that pass the strips' ends and copies of every kind among
// them, complete and cut short: the same result flag and pixels as the plane decoder.
Bytes randomCodes(int columns, int rows, std::mt19937& random) {
  auto below = [&](std::uint32_t n) { return static_cast<std::uint8_t>(random() % n); };
  // Mostly short runs; now and then one of any length, up to 256.
  auto count = [&] { return below(8) == 0 ? static_cast<std::uint8_t>(random()) : below(6); };
  Bytes stream;
  const std::size_t strips = static_cast<std::size_t>(4 * columns);
  const std::size_t wanted = strips * static_cast<std::size_t>(rows) / 2;
  while (stream.size() < wanted + 8) {
    switch (below(10)) {
    case 0: stream.insert(stream.end(), {0x00, count()}); break;
    case 1: stream.insert(stream.end(), {0x01, count(), below(255)}); break;
    case 2: stream.insert(stream.end(), {0x02, count(), below(255), below(255)}); break;
    case 3: stream.insert(stream.end(), {static_cast<std::uint8_t>(3 + below(3)), count()}); break;
    case 4: stream.push_back(0x06); break;
    case 5: stream.insert(stream.end(), {0x07, below(255)}); break;
    default: stream.push_back(static_cast<std::uint8_t>(8 + below(248))); break;
    }
  }
  // Enough literals after them to finish every strip.
  for (std::size_t i = 0; i < strips * static_cast<std::size_t>(rows); ++i)
    stream.push_back(static_cast<std::uint8_t>(8 + below(248)));
  return stream;
}

TEST(VspPixels, RandomCodesGiveThePixelsOfThePlaneDecoder) {
  // Heights of 9 to 40 rows put plane copies 9 to 120 bytes back: shorter and longer than
  // a wide store.
  const std::pair<int, int> sizes[] = {{1, 1},  {1, 3},  {2, 1},  {2, 2},  {3, 5},    {5, 2},
                                       {17, 3}, {20, 9}, {4, 20}, {6, 40}, {9, 1000}, {2, 4100}};
  std::mt19937 random(7);
  for (const auto& [columns, rows] : sizes) {
    const int rounds = columns * rows > 2000 ? 4 : 60;
    for (int round = 0; round < rounds; ++round) {
      const std::string what =
          std::to_string(columns) + "x" + std::to_string(rows) + " round " + std::to_string(round);
      const Bytes stream = randomCodes(columns, rows, random);
      expectSameAsThePlanes(stream, columns, rows, what);
      const std::size_t cut = random() % stream.size();
      expectSameAsThePlanes(std::span(stream).first(cut), columns, rows,
                            what + " cut to " + std::to_string(cut));
    }
  }
}

// The pixel area at every offset from a 32-byte boundary, at every level: the widest
// packing's row stores then fall across cache lines in every way they can. The pixels are
// the plane decoder's at every offset, and the bytes around the area keep theirs.
TEST(VspPixels, EveryPlaceOfThePixelArea) {
  using quorvex::KernelLevel;
  const std::pair<int, int> sizes[] = {{1, 16}, {3, 33}, {8, 20}, {9, 7}, {24, 48}, {80, 96}};
  std::uint32_t seed = 900;
  for (const auto& [columns, rows] : sizes) {
    const Bytes planes = structuredPlanes(columns, rows, ++seed);
    const Bytes stream = quorvex::testkit::encodeVspPlanes(planes, columns, rows);
    const Bytes expected = packedRows(planes, columns, rows);
    const std::size_t size = expected.size();
    Bytes block(size + 3 * 32, 0xEE);
    const std::size_t boundary =
        (32 - reinterpret_cast<std::uintptr_t>(block.data()) % 32) % 32; // first at 32
    for (std::size_t offset = 0; offset < 32; ++offset) {
      for (const KernelLevel level : {KernelLevel::Plain, KernelLevel::Sse2, KernelLevel::Avx2}) {
        if (!quorvex::useKernelLevel(level)) continue;
        std::fill(block.begin(), block.end(), std::uint8_t{0xEE});
        const std::span<std::uint8_t> pixels = std::span(block).subspan(boundary + offset, size);
        const std::string what = std::to_string(columns) + "x" + std::to_string(rows) +
                                 " at offset " + std::to_string(offset) + ", " +
                                 quorvex::kernelLevelName(level);
        EXPECT_TRUE(quorvex::decodeVsp16Pixels(stream, columns, rows, pixels)) << what;
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), expected.begin())) << what;
        const auto untouched = [](auto from, auto to) {
          return std::all_of(from, to, [](std::uint8_t byte) { return byte == 0xEE; });
        };
        EXPECT_TRUE(untouched(block.begin(),
                              block.begin() + static_cast<std::ptrdiff_t>(boundary + offset)) &&
                    untouched(block.begin() + static_cast<std::ptrdiff_t>(boundary + offset + size),
                              block.end()))
            << what << ": wrote outside the pixel area";
      }
    }
  }
  quorvex::useKernelLevel(quorvex::bestKernelLevel());
}

// An image with no columns or rows reads and writes nothing; a pixel area too small for the
// image is refused before anything is written.
TEST(VspPixels, EmptyImagesAndShortPixelAreas) {
  Bytes pixels(8, 0xEE);
  for (const auto& [columns, rows] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -1}}) {
    EXPECT_TRUE(quorvex::decodeVsp16Pixels({}, columns, rows, pixels)) << columns << "x" << rows;
  }
  const Bytes stream = hex("01 01 11 01 01 22 01 01 33 01 01 44");
  EXPECT_FALSE(quorvex::decodeVsp16Pixels(stream, 1, 2, std::span(pixels).first(7)));
  EXPECT_EQ(pixels, Bytes(8, 0xEE));
  EXPECT_TRUE(quorvex::decodeVsp16Pixels(stream, 1, 2, pixels));
}

} // namespace
