#include "formats/vsp.h"

#include "console/report.h"
#include "files/le_bytes.h"
#include "support/bmp_reader.h"
#include "support/test_images.h"
#include "support/vsp_encoder.h"
#include "support/vsp_reference.h"
#include "text/texts.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace testkit = quorvex::testkit;
using quorvex::BmpImage;
using quorvex::readU16le;
using quorvex::readU32le;
using quorvex::writeU16le;

constexpr char name[] = "CG01.VSP";

std::string formatted(const char* format, ...) {
  char buffer[512];
  std::va_list values;
  va_start(values, format);
  std::vsnprintf(buffer, sizeof buffer, format, values);
  va_end(values);
  return buffer;
}

struct Converted {
  std::optional<BmpImage> image;
  std::string output;
};

// The image and the lines of its report, the file taken as written. The blocks are kept
// from one conversion to the next, as a worker keeps them.
Converted convert(const Bytes& file) {
  static quorvex::ImageBlocks blocks;
  const quorvex::Conversion conversion = quorvex::convertVsp(file, blocks);
  Converted result{conversion.image, {}};
  quorvex::appendConversion(result.output, name, conversion.report, "CG01.BMP", true);
  return result;
}

std::string sizeLine(int width, int height, int bits) {
  return formatted(quorvex::texts::vspSizeLine, name, width, height, bits);
}

std::string savedLines(int width, int height, int bits) {
  return sizeLine(width, height, bits) + "-> CG01.BMP\n";
}

// The colour index of pixel x of row y by the plain bit rule: bit 7 - (x % 8) of each
// plane's byte of column x / 8 is one bit of the index.
int planarIndex(const Bytes& planes, int columns, int rows, int x, int y) {
  const std::size_t planeSize = static_cast<std::size_t>(columns * rows);
  const std::size_t at = static_cast<std::size_t>(y * columns + x / 8);
  int index = 0;
  for (std::size_t k = 0; k < 4; ++k)
    index |= ((planes[k * planeSize + at] >> (7 - x % 8)) & 1) << k;
  return index;
}

Bytes levels(std::uint32_t seed) {
  Bytes bytes = testkit::randomBytes(48, seed);
  for (std::uint8_t& byte : bytes)
    byte &= 15;
  return bytes;
}

// Every pixel of every row takes its index from its four plane bits by the plain rule.
TEST(VspMerge, MatchesTheBitRule) {
  constexpr int columns = 37;
  const Bytes planes = testkit::randomBytes(4 * columns, 7);
  Bytes row(4 * columns, 0xEE);
  const std::span<const std::uint8_t> all(planes);
  quorvex::mergeVspRow({all.subspan(0, columns), all.subspan(columns, columns),
                        all.subspan(2 * columns, columns), all.subspan(3 * columns, columns)},
                       row);
  for (int x = 0; x < 8 * columns; ++x) {
    const std::uint8_t byte = row[static_cast<std::size_t>(x / 2)];
    EXPECT_EQ(x % 2 == 0 ? byte >> 4 : byte & 15, planarIndex(planes, columns, 1, x, 0)) << x;
  }

  // Every byte value in every plane, each plane's bytes in another order.
  constexpr int every = 256;
  Bytes allValues(4 * every);
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t m = 0; m < every; ++m)
      allValues[k * every + m] = static_cast<std::uint8_t>(m * (2 * k + 1) + 17 * k);
  Bytes wide(4 * every, 0xEE);
  const std::span<const std::uint8_t> values(allValues);
  quorvex::mergeVspRow({values.subspan(0, every), values.subspan(every, every),
                        values.subspan(2 * every, every), values.subspan(3 * every, every)},
                       wide);
  for (int x = 0; x < 8 * every; ++x) {
    const std::uint8_t byte = wide[static_cast<std::size_t>(x / 2)];
    ASSERT_EQ(x % 2 == 0 ? byte >> 4 : byte & 15, planarIndex(allValues, every, 1, x, 0)) << x;
  }

  // Pixel 0 has index 1 (plane 0's top bit) and pixel 4 index 14 (bit 3 of planes 1-3).
  const Bytes p0{0x80}, p123{0x08};
  Bytes one(4);
  quorvex::mergeVspRow({p0, p123, p123, p123}, one);
  EXPECT_EQ(one, (Bytes{0x10, 0x00, 0xE0, 0x00}));
}

// A whole 16-colour image, read back from its own headers: size line, header fields,
// colour table and every pixel.
TEST(VspConvert, SixteenColourImageComesOutWhole) {
  constexpr int columns = 80, rows = 400;
  const Bytes planes = testkit::randomBytes(4 * columns * rows, 11);
  const Bytes palette = levels(12);
  const Converted got = convert(testkit::makeVsp16File(planes, columns, rows, palette));
  ASSERT_TRUE(got.image);
  EXPECT_EQ(got.output, savedLines(640, 400, 4));
  const std::optional<testkit::BmpFile> bmp = testkit::readBmpFile(got.image->bytes);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->fileSizeField, got.image->bytes.size());
  EXPECT_EQ(bmp->fileSizeField, 118u + 320u * 400u);
  EXPECT_EQ(bmp->pixelOffset, 118u);
  EXPECT_EQ(bmp->width, 640);
  EXPECT_EQ(bmp->height, 400);
  EXPECT_EQ(bmp->bitsPerPixel, 4);
  EXPECT_EQ(bmp->compression, 0u);
  EXPECT_TRUE(bmp->reservedZero);
  ASSERT_EQ(bmp->colours.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    const std::array<std::uint8_t, 4> entry{static_cast<std::uint8_t>(palette[3 * i] * 17),
                                            static_cast<std::uint8_t>(palette[3 * i + 2] * 17),
                                            static_cast<std::uint8_t>(palette[3 * i + 1] * 17), 0};
    EXPECT_EQ(bmp->colours[i], entry) << i;
  }
  int wrong = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 8 * columns; ++x) {
      wrong += static_cast<int>(testkit::pixelAt(*bmp, x, y)) !=
               planarIndex(planes, columns, rows, x, y);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A whole 256-colour image, its width with row padding and its left edge off 0.
TEST(VspConvert, TwoHundredFiftySixColourImageComesOutWhole) {
  for (const auto& [width, height, x0] : {std::tuple{640, 400, 0}, {13, 7, 100}}) {
    const Bytes pixels = testkit::structuredImage8(width, height, 21);
    const Bytes palette = testkit::randomBytes(768, 22);
    const Converted got = convert(
        testkit::makeVsp256File(pixels, width, height, palette, static_cast<std::uint16_t>(x0), 5));
    ASSERT_TRUE(got.image) << width;
    EXPECT_EQ(got.output, savedLines(width, height, 8));
    const std::optional<testkit::BmpFile> bmp = testkit::readBmpFile(got.image->bytes);
    ASSERT_TRUE(bmp) << width;
    EXPECT_EQ(bmp->fileSizeField, got.image->bytes.size());
    EXPECT_EQ(bmp->pixelOffset, 1078u);
    EXPECT_EQ(bmp->width, width);
    EXPECT_EQ(bmp->height, height);
    EXPECT_EQ(bmp->bitsPerPixel, 8);
    EXPECT_EQ(bmp->compression, 0u);
    EXPECT_TRUE(bmp->paddingZero);
    EXPECT_TRUE(bmp->reservedZero);
    ASSERT_EQ(bmp->colours.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
      const std::array<std::uint8_t, 4> entry{palette[3 * i + 2], palette[3 * i + 1],
                                              palette[3 * i], 0};
      EXPECT_EQ(bmp->colours[i], entry) << i;
    }
    for (int y = 0; y < height; ++y) {
      const Bytes expected(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
      EXPECT_EQ(bmp->rows[static_cast<std::size_t>(y)], expected) << width << " row " << y;
    }
  }
}

// Levels are B, R, G; each becomes level * 17 kept to 8 bits, in the entry's B, G, R order.
TEST(VspConvert, SixteenColourPaletteLevels) {
  Bytes palette(48);
  palette[0] = 15; // B
  palette[1] = 8;  // R
  palette[2] = 16; // G: 272 keeps its low 8 bits
  palette[3] = 0;
  palette[4] = 1;
  palette[5] = 0xFF; // 255 * 17 = 4335, low byte 0xEF
  const Converted got = convert(testkit::makeVsp16File(Bytes(4), 1, 1, palette));
  ASSERT_TRUE(got.image);
  const Bytes entries(got.image->bytes.begin() + 54, got.image->bytes.begin() + 62);
  EXPECT_EQ(entries, (Bytes{255, 16, 136, 0, 0, 0xEF, 17, 0}));
}

// Only the word 1 selects the 256-colour variant.
TEST(VspConvert, AnyOtherVariantWordIsSixteenColour) {
  for (const int variant : {0, 2, 0x0100, 0x0101, 0xFFFF}) {
    const Converted got = convert(testkit::makeVsp16File(
        Bytes(4 * 2 * 3, 0xFF), 2, 3, Bytes(48, 15), 0, 0, static_cast<std::uint16_t>(variant)));
    ASSERT_TRUE(got.image) << variant;
    EXPECT_EQ(got.output, savedLines(16, 3, 4)) << variant;
    const std::optional<testkit::BmpFile> bmp = testkit::readBmpFile(got.image->bytes);
    ASSERT_TRUE(bmp) << variant;
    EXPECT_EQ(bmp->bitsPerPixel, 4) << variant;
    EXPECT_EQ(testkit::pixelAt(*bmp, 15, 2), 15u) << variant;
  }
}

struct HeaderCase {
  const char* what;
  std::uint16_t x0, y0, x1, y1, variant;
  std::size_t length; // the file is cut to this many bytes (0: not cut)
  bool refused;       // with the "not a VSP" text
};

// The edges are checked against different limits, and before the palette's presence.
const HeaderCase headerCases[] = {
    {"16-colour right edge 80 is 640 pixels", 0, 0, 80, 1, 0, 0, false},
    {"16-colour right edge 81 is refused", 0, 0, 81, 1, 0, 0, true},
    {"16-colour left edge 81 is refused", 81, 0, 85, 1, 0, 0, true},
    {"16-colour edges at 80 make an empty image", 80, 0, 80, 1, 0, 0, false},
    {"16-colour edge refused before a missing palette", 0, 0, 81, 1, 0, 20, true},
    {"256-colour right edge 639 is 640 pixels", 0, 0, 639, 0, 1, 0, false},
    {"256-colour right edge 640 is refused", 0, 0, 640, 0, 1, 0, true},
    {"256-colour left edge 640 is refused", 640, 0, 641, 0, 1, 0, true},
    {"256-colour edge refused before a missing palette", 0, 0, 640, 0, 1, 799, true},
};

// A file of the header's size with a stream of all-zero pixels: the 16-colour stream as
// the encoder writes it, the 256-colour stream as one long fill per row (FD n 00) that
// the decoder runs past the row's end into its padding.
Bytes fileFor(const HeaderCase& c) {
  Bytes file;
  if (c.variant != 1) {
    const int columns = std::max(0, c.x1 - c.x0);
    const int rows = std::max(0, c.y1 - c.y0);
    file = testkit::makeVsp16File(Bytes(static_cast<std::size_t>(4 * columns * rows)), columns,
                                  rows, Bytes(48), c.x0, c.y0);
  } else {
    file.resize(800);
    for (int y = c.y0; y <= c.y1; ++y) {
      for (int left = c.x1 - c.x0 + 1; left > 0; left -= 259)
        file.insert(file.end(), {0xFD, 0xFF, 0});
    }
  }
  writeU16le(file, 0, c.x0);
  writeU16le(file, 2, c.y0);
  writeU16le(file, 4, c.x1);
  writeU16le(file, 6, c.y1);
  writeU16le(file, 8, c.variant);
  if (c.length != 0) file.resize(c.length);
  return file;
}

TEST(VspConvert, EdgeChecks) {
  for (const HeaderCase& c : headerCases) {
    const Converted got = convert(fileFor(c));
    if (c.refused) {
      EXPECT_FALSE(got.image) << c.what;
      EXPECT_EQ(got.output, formatted(quorvex::texts::notVsp, name)) << c.what;
    } else {
      ASSERT_TRUE(got.image) << c.what;
      const int width = c.variant == 1 ? c.x1 - c.x0 + 1 : 8 * (c.x1 - c.x0);
      const int height = c.variant == 1 ? c.y1 - c.y0 + 1 : c.y1 - c.y0;
      EXPECT_EQ(got.output, savedLines(width, height, c.variant == 1 ? 8 : 4)) << c.what;
      EXPECT_EQ(readU32le(got.image->bytes, 18), static_cast<std::uint32_t>(width)) << c.what;
      EXPECT_EQ(readU32le(got.image->bytes, 22), static_cast<std::uint32_t>(height)) << c.what;
    }
  }
}

// With x1 = x0 the image has no columns: headers and colour table alone, no rows placed.
TEST(VspConvert, ZeroWideSixteenColourImage) {
  Bytes file = testkit::makeVsp16File({}, 0, 0, Bytes(48), 3, 0);
  writeU16le(file, 6, 10); // ten rows of nothing
  const Converted got = convert(file);
  ASSERT_TRUE(got.image);
  EXPECT_EQ(got.output, savedLines(0, 10, 4));
  EXPECT_EQ(got.image->bytes.size(), 118u);
  EXPECT_EQ(readU32le(got.image->bytes, 2), 118u);
}

struct RefusedCase {
  const char* what;
  std::uint16_t x0, y0, x1, y1, variant;
  std::size_t length; // the file is cut to this many bytes
  std::string (*expected)();
};

// Files that cannot be converted and the one report each gets.
const RefusedCase refusedCases[] = {
    {"shorter than the header", 0, 0, 1, 1, 0, 9,
     [] { return formatted(quorvex::texts::dataBroken, name); }},
    {"16-colour palette cut", 0, 0, 1, 1, 0, 57,
     [] { return formatted(quorvex::texts::dataBroken, name); }},
    {"256-colour palette cut", 0, 0, 0, 0, 1, 799,
     [] { return formatted(quorvex::texts::dataBroken, name); }},
    {"16-colour stream cut", 0, 0, 2, 3, 0, 60,
     [] { return formatted(quorvex::texts::dataBroken, name); }},
    {"256-colour stream cut", 0, 0, 0, 0, 1, 800,
     [] { return formatted(quorvex::texts::dataBroken, name); }},
    {"16-colour right edge left of the left edge", 5, 0, 4, 3, 0, 0,
     [] { return sizeLine(-8, 3, 4) + quorvex::texts::outOfMemory + "\n"; }},
    {"16-colour bottom edge above the top edge", 0, 5, 1, 2, 0, 0,
     [] { return sizeLine(8, -3, 4) + quorvex::texts::outOfMemory + "\n"; }},
    {"256-colour right edge two left of the left edge", 10, 0, 8, 0, 1, 0,
     [] { return sizeLine(-1, 1, 8) + quorvex::texts::outOfMemory + "\n"; }},
    {"256-colour bottom edge two above the top edge", 0, 10, 0, 8, 1, 0,
     [] { return sizeLine(1, -1, 8) + quorvex::texts::outOfMemory + "\n"; }},
};

TEST(VspConvert, RefusedFiles) {
  for (const RefusedCase& c : refusedCases) {
    Bytes file(c.variant == 1 ? 800 : 58);
    // Enough stream for any positive size above; the cut cases cut into it.
    file.resize(file.size() + 64, 0x08);
    writeU16le(file, 0, c.x0);
    writeU16le(file, 2, c.y0);
    writeU16le(file, 4, c.x1);
    writeU16le(file, 6, c.y1);
    writeU16le(file, 8, c.variant);
    if (c.length != 0) file.resize(c.length);
    const Converted got = convert(file);
    EXPECT_FALSE(got.image) << c.what;
    EXPECT_EQ(got.output, c.expected()) << c.what;
  }
}

} // namespace
