/*
 * Feeds whole PMS files, assembled in memory, to convertPms and checks the two things that come
 * out: the printed report and the bytes of the BMP. The fixture's convert() runs the conversion
 * and renders its report as text, which the tests compare with lines built from the same formats
 * in texts. For an image that was made, most tests then parse the BMP bytes with
 * testkit::readBmpFile and compare pixels, colours and header fields with the source data. Refused
 * files must give their exact message and no image.
 */
#include "formats/pms.h"

#include "console/report.h"
#include "support/bmp_reader.h"
#include "support/pms_encoder.h"
#include "support/test_images.h"
#include "text/texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* name = "CG01.PMS";

// Passes the same four arguments to whatever format it gets, in the order name, width, height,
// depth. A format that takes just the name works too, since printf ignores surplus arguments. Text
// beyond 199 characters would be cut.
std::string formatted(const char* format, int width, int height, int depth) {
  char line[200];
  std::snprintf(line, sizeof line, format, name, width, height, depth);
  return line;
}

std::string withName(const char* format) { return formatted(format, 0, 0, 0); }

// The lines of a converted image whose file was written.
std::string savedLines(int width, int height, int depth) {
  // The name after the arrow must be the one that convert() hands to appendConversion.
  return formatted(texts::pmsSizeLine, width, height, depth) + "-> CG01.BMP\n";
}

// Writes `value` low byte first over `size` bytes at `at`, so 40000 (0x9C40) goes in as 40 9C 00
// 00. The file is taken by value, so the caller's copy stays good for the next case. The patched
// bytes must lie inside the file, as nothing checks this.
Bytes patched(Bytes file, std::size_t at, std::uint32_t value, std::size_t size = 4) {
  for (std::size_t i = 0; i < size; ++i)
    file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return file;
}

struct Converted {
  std::optional<BmpImage> image;
  std::string output; // the lines of the report, the file taken as written
};

// convert() reads widen16 at each call, so a test sets it beforehand. GoogleTest builds a new
// fixture for each test, so a changed value does not reach the next one, while conversions within
// one test share `blocks`.
class ConvertPms : public testing::Test {
protected:
  Converted convert(const Bytes& file) {
    const Conversion conversion = convertPms(file, widen16, blocks);
    Converted c{conversion.image, {}};
    appendConversion(c.output, name, conversion.report, "CG01.BMP", true);
    return c;
  }
  bool widen16 = true;
  ImageBlocks blocks;
};

struct Refusal {
  const char* what;
  Bytes file;
  std::string output;
};

// Each refusal prints its one line and makes no image; the size line comes only before a
// lack of memory.
TEST_F(ConvertPms, RefusesWhatItCannotConvert) {
  // A 2 x 1 8-bit file: header, palette at 40, stream at 808.
  const Bytes good = testkit::assemblePmsFile(8, 2, 1, Bytes{1, 2});
  // One pixel of two bytes, so dropping the file's last byte leaves half a pixel.
  const Bytes good16 = testkit::assemblePmsFile(16, 1, 1, Bytes{1, 2});
  const std::string broken = withName(texts::dataBroken);
  const std::string notPms = withName(texts::notPms);
  const std::string depth = withName(texts::pmsDepthUnsupported);
  const std::string noMemory = std::string(texts::outOfMemory) + "\n";
  // The patches hit the signature at 0, version at 2, depth at 6, width at 24, height at 28,
  // stream offset at 32 and palette offset at 36. The good file has 808 + 2 = 810 bytes. A palette
  // at 810 - 767 = 43 would end at 43 + 768 = 811, one byte too far. At 0xFFFFFFF0 the end would
  // wrap in 32 bits to 752 and seem to fit, so the check must not overflow.
  const Refusal refusals[] = {
      {"empty", {}, broken},
      {"shorter than the header", Bytes(good.begin(), good.begin() + 39), broken},
      {"short and no PMS: the length is checked first", Bytes{'X', 'Y', 1, 0}, broken},
      {"wrong signature", patched(good, 0, 'P' | 'X' << 8, 2), notPms},
      {"version 2", patched(good, 2, 2, 2), notPms},
      {"version 0", patched(good, 2, 0, 2), notPms},
      {"24 bits per pixel", patched(good, 6, 24, 2), depth},
      {"version before depth", patched(patched(good, 6, 24, 2), 2, 2, 2), notPms},
      {"stream past the end", patched(good, 32, static_cast<std::uint32_t>(good.size() + 1)),
       broken},
      {"stream offset near 2^32", patched(good, 32, 0xFFFFFFFF), broken},
      {"palette past the end", patched(good, 36, static_cast<std::uint32_t>(good.size() - 767)),
       broken},
      {"palette offset near 2^32", patched(good, 36, 0xFFFFFFF0), broken},
      {"the stream ends before the last row", patched(good, 28, 2), broken},
      {"a 16-bit stream ends inside a pixel", Bytes(good16.begin(), good16.end() - 1), broken},
      {"negative width", patched(good, 24, 0xFFFFFFFE),
       formatted(texts::pmsSizeLine, -2, 1, 8) + noMemory},
      {"negative height", patched(good16, 28, 0x80000000),
       formatted(texts::pmsSizeLine, 1, -2147483647 - 1, 16) + noMemory},
      {"larger than any block", patched(patched(good, 24, 40000), 28, 40000),
       formatted(texts::pmsSizeLine, 40000, 40000, 8) + noMemory},
  };
  // EXPECT rather than ASSERT, so that one failing case does not hide those after it.
  for (const Refusal& r : refusals) {
    const Converted c = convert(r.file);
    EXPECT_FALSE(c.image) << r.what;
    EXPECT_EQ(c.output, r.output) << r.what;
  }
}

// The palette's R, G, B become the colour entries' B, G, R, 0; the rows arrive bottom-up.
TEST_F(ConvertPms, EightBitImageKeepsPaletteAndPixels) {
  const int width = 640, height = 480;
  const Bytes pixels = testkit::structuredImage8(width, height, 21);
  const Bytes palette = testkit::randomBytes(768, 22);
  const Converted c = convert(testkit::makePmsFile(pixels, width, height, palette));
  // Ends the test here if there is no image, because the lines below dereference the optional.
  ASSERT_TRUE(c.image);
  EXPECT_EQ(c.output, savedLines(640, 480, 8));
  const std::optional<testkit::BmpFile> bmp = testkit::readBmpFile(c.image->bytes);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->bitsPerPixel, 8);
  EXPECT_EQ(bmp->fileSizeField, c.image->bytes.size());
  ASSERT_EQ(bmp->colours.size(), 256u);
  for (std::size_t i = 0; i < 256; ++i) {
    const std::array<std::uint8_t, 4> entry = {palette[3 * i + 2], palette[3 * i + 1],
                                               palette[3 * i], 0};
    ASSERT_EQ(bmp->colours[i], entry) << "entry " << i;
  }
  for (int y = 0; y < height; ++y) {
    // The source pixels are packed without padding, so row y starts at y * 640.
    const std::size_t at = static_cast<std::size_t>(y * width);
    ASSERT_EQ(bmp->rows[static_cast<std::size_t>(y)],
              Bytes(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                    pixels.begin() + static_cast<std::ptrdiff_t>(at) + width))
        << "row " << y;
  }
  EXPECT_TRUE(bmp->paddingZero);
  EXPECT_TRUE(bmp->reservedZero);
}

// Each component repeats its top bits below it: 0 stays 0, the largest value becomes 255.
TEST_F(ConvertPms, SixteenBitPixelsAreWidenedTo24Bits) {
  const std::vector<std::uint16_t> pixels = {0xFFFF, 0xF800, 0x07E0, 0x001F,
                                             0x0821, 0x0000, 0x8410};
  // For 0x0821 all three components are 1: five bits give 1 << 3 | 1 >> 2 = 8 and six bits give 1
  // << 2 | 1 >> 4 = 4, hence 0x080408. In 0x8410 they are 16, 32 and 16, which become 0x84, 0x82
  // and 0x84.
  const std::uint32_t expected[] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF,
                                    0x080408, 0x000000, 0x848284};
  const Converted c = convert(testkit::makePmsFile(pixels, 7, 1));
  ASSERT_TRUE(c.image);
  EXPECT_EQ(c.output, savedLines(7, 1, 16));
  const std::optional<testkit::BmpFile> bmp = testkit::readBmpFile(c.image->bytes);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->bitsPerPixel, 24);
  for (int x = 0; x < 7; ++x)
    EXPECT_EQ(testkit::pixelAt(*bmp, x, 0), expected[x]) << "x " << x;
  // Seven pixels take 21 bytes, so the row has three bytes of padding to check.
  EXPECT_TRUE(bmp->paddingZero);
}

// All 65536 pixels, against the rule written out: each component's top bits repeat below it.
TEST_F(ConvertPms, EverySixteenBitPixelWidensByTheRule) {
  // Each value occurs once, at x = p % 256 and y = p / 256, which is where the loop below looks it
  // up.
  std::vector<std::uint16_t> pixels(65536);
  for (std::size_t p = 0; p < pixels.size(); ++p)
    pixels[p] = static_cast<std::uint16_t>(p);
  const Converted c = convert(testkit::makePmsFile(pixels, 256, 256));
  ASSERT_TRUE(c.image);
  const std::optional<testkit::BmpFile> bmp = testkit::readBmpFile(c.image->bytes);
  ASSERT_TRUE(bmp);
  for (std::uint32_t p = 0; p < 65536; ++p) {
    const std::uint32_t r = p >> 11, g = p >> 5 & 0x3F, b = p & 0x1F;
    const std::uint32_t expected =
        (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    ASSERT_EQ(testkit::pixelAt(*bmp, static_cast<int>(p % 256), static_cast<int>(p / 256)),
              expected)
        << "pixel " << p;
  }
}

// With widening off (/C) the pixels reach the file as they stand, with the masks of RGB565.
TEST_F(ConvertPms, SixteenBitPixelsAreKeptWhenWideningIsOff) {
  widen16 = false;
  // An odd width makes a row of 26 bytes, padded to 28, so the padding check has bytes to look at.
  const int width = 13, height = 11;
  const std::vector<std::uint16_t> pixels = testkit::structuredImage16(width, height, 23);
  const Converted c = convert(testkit::makePmsFile(pixels, width, height));
  ASSERT_TRUE(c.image);
  EXPECT_EQ(c.output, savedLines(width, height, 16));
  const std::optional<testkit::BmpFile> bmp = testkit::readBmpFile(c.image->bytes);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->bitsPerPixel, 16);
  // Compression 3 is BI_BITFIELDS, which makes readers take the component layout from the masks.
  EXPECT_EQ(bmp->compression, 3u);
  EXPECT_EQ(bmp->masks, (std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(testkit::pixelAt(*bmp, x, y), pixels[static_cast<std::size_t>(y * width + x)])
          << x << "," << y;
    }
  }
  EXPECT_TRUE(bmp->paddingZero);
}

// No pixels: a file of its headers (and colour table or masks) alone, from an empty stream.
TEST_F(ConvertPms, EmptyImagesAreHeadersOnly) {
  struct Case {
    std::uint16_t depth;
    bool widen;
    std::int32_t width;
    std::int32_t height;
    std::size_t fileSize;
  };
  // The headers take 14 + 40 = 54 bytes. An 8-bit file adds 256 colours of 4 bytes, giving 1078,
  // and an unwidened 16-bit file adds three 4-byte masks, giving 66. A widened one is 24-bit and
  // adds nothing.
  for (const Case e : {Case{8, true, 0, 5, 1078}, Case{8, true, 5, 0, 1078},
                       Case{16, true, 7, 0, 54}, Case{16, false, 0, 3, 66}}) {
    widen16 = e.widen;
    const Converted c = convert(testkit::assemblePmsFile(e.depth, e.width, e.height, Bytes{}));
    ASSERT_TRUE(c.image) << e.depth << " " << e.width << "x" << e.height;
    EXPECT_EQ(c.image->bytes.size(), e.fileSize);
    EXPECT_EQ(c.output, savedLines(e.width, e.height, e.depth));
  }
}

} // namespace
} // namespace quorvex
