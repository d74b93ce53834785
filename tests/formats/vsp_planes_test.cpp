#include "formats/vsp_planes.h"

#include "support/vsp_encoder.h"

#include <gtest/gtest.h>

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

} // namespace
