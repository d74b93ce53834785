/*
 * Checks the layout and construction of BMP images: sizes, strides, header bytes, row order, the
 * place of the colour table, and the sizes that are refused. The image tests go through one path:
 * layoutOf turns a kind and size into a layout or refuses it, a block is dirtied, and
 * obtainBmpImage builds the image in that block. The expected numbers are written out as literals,
 * and a separate BMP reader parses the same bytes as a cross-check. One static block serves
 * successive images, so each image must be finished with before the next is obtained.
 */
#include "bitmap/bmp_image.h"

#include "files/le_bytes.h"
#include "support/bmp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvex {
namespace {

struct KindCase {
  const char* what;
  BmpKind kind;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t bitsPerPixel;
  std::uint32_t compression;
  std::uint32_t pixelOffset;
  std::uint64_t stride;
  std::uint64_t fileSize;
};

// The image in a block that an earlier, larger image has left full of other bytes, as a
// worker's kept block is.
std::optional<BmpImage> obtainInUsedBlock(BmpKind kind, std::int32_t width, std::int32_t height,
                                          Block& block) {
  const std::optional<BmpLayout> layout = layoutOf(kind, width, height);
  if (!layout) return std::nullopt;
  // Takes 64 bytes more than the file needs and fills them all with 0xA5, so a byte that the image
  // code forgets to clear shows up instead of passing as a lucky 0.
  const std::optional<std::span<std::uint8_t>> used = takeBlock(block, layout->fileSize + 64);
  if (!used) return std::nullopt;
  std::fill(used->begin(), used->end(), std::uint8_t{0xA5});
  return obtainBmpImage(kind, width, height, *layout, block);
}

// The block is static because the image lives in it after the return; the next call overwrites
// that image.
std::optional<BmpImage> obtain(BmpKind kind, std::int32_t width, std::int32_t height) {
  static Block block;
  return obtainInUsedBlock(kind, width, height, block);
}

// Every header field of every kind, and the strides at their edges. Everything that no
// field sets and no placed pixel will (the reserved fields, the colour table, the rows'
// padding) is 0, even in a block that held another image.
TEST(BmpImage, HeadersOfEveryKind) {
  // Strides round the row's bytes up to a multiple of 4: 3 pixels of 24 bits take 9 bytes, stored
  // as 12. Pixel offsets are 54 plus what follows the headers: 256 * 4 gives 1078, 16 * 4 gives
  // 118, three 4-byte masks give 66.
  const KindCase cases[] = {
      {"8-bit 1x1: one row of 4, 3 of them padding", BmpKind::Indexed8, 1, 1, 8, 0, 1078, 4, 1082},
      {"8-bit 5x3", BmpKind::Indexed8, 5, 3, 8, 0, 1078, 8, 1078 + 24},
      {"24-bit 3 wide: stride 12", BmpKind::Bgr24, 3, 2, 24, 0, 54, 12, 54 + 24},
      {"24-bit 4 wide: no padding", BmpKind::Bgr24, 4, 1, 24, 0, 54, 12, 54 + 12},
      {"16-bit bit fields 3 wide", BmpKind::Rgb565, 3, 2, 16, 3, 66, 8, 66 + 16},
      {"256-colour VSP 7 wide", BmpKind::Indexed8, 7, 2, 8, 0, 1078, 8, 1078 + 16},
      {"16-colour VSP 2 columns: stride 8", BmpKind::Indexed4, 16, 3, 4, 0, 118, 8, 118 + 24},
      {"16-colour VSP 1 column", BmpKind::Indexed4, 8, 1, 4, 0, 118, 4, 118 + 4},
      {"no width: headers and colour table only", BmpKind::Indexed8, 0, 5, 8, 0, 1078, 0, 1078},
      {"no height: headers only", BmpKind::Bgr24, 4, 0, 24, 0, 54, 12, 54},
      {"no height: headers and masks only", BmpKind::Rgb565, 4, 0, 16, 3, 66, 8, 66},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<BmpImage> image = obtain(c.kind, c.width, c.height);
    ASSERT_TRUE(image);
    const std::span<const std::uint8_t> b = image->bytes;
    ASSERT_EQ(b.size(), c.fileSize);
    // Placed so that the decoders' whole-vector row stores keep inside cache lines.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data() + c.pixelOffset) % 64, 0u)
        << "the pixel rows start off a 64-byte boundary";
    EXPECT_EQ(image->layout.stride, c.stride);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(readU32le(b, 2), c.fileSize);
    EXPECT_EQ(readU32le(b, 10), c.pixelOffset);
    EXPECT_EQ(readU32le(b, 14), 40u);
    EXPECT_EQ(readI32le(b, 18), c.width);
    EXPECT_EQ(readI32le(b, 22), c.height);
    EXPECT_EQ(readU16le(b, 26), 1);
    EXPECT_EQ(readU16le(b, 28), c.bitsPerPixel);
    EXPECT_EQ(readU32le(b, 30), c.compression);
    const std::size_t pixelOffset = c.pixelOffset;
    const auto stride = static_cast<std::size_t>(c.stride);
    // Gathers the bytes between the headers and the pixels, then each row's padding. For the 8-bit
    // 5x3 case that is 1024 table bytes and 3 rows of 3 padding bytes, 1033 in all.
    std::vector<std::uint8_t> rest(b.begin() + 54,
                                   b.begin() + static_cast<std::ptrdiff_t>(pixelOffset));
    for (std::int32_t y = 0; y < c.height; ++y) {
      // Counts rows in stored order while imageRowOf counts from the top; only the row's length is
      // used here, so the mismatch does no harm.
      const std::size_t rowEnd = pixelOffset + (static_cast<std::size_t>(y) + 1) * stride;
      const std::size_t pixelBytes = imageRowOf(*image, y).size();
      rest.insert(rest.end(), b.begin() + static_cast<std::ptrdiff_t>(rowEnd - stride + pixelBytes),
                  b.begin() + static_cast<std::ptrdiff_t>(rowEnd));
    }
    if (c.kind == BmpKind::Rgb565) {
      EXPECT_EQ(readU32le(b, 54), 0xF800u);
      EXPECT_EQ(readU32le(b, 58), 0x07E0u);
      EXPECT_EQ(readU32le(b, 62), 0x001Fu);
      // The masks are the first 12 bytes gathered and are rightly not 0, so they go before the
      // comparison with zeros.
      rest.erase(rest.begin(), rest.begin() + 12);
    }
    EXPECT_EQ(readU32le(b, 6), 0u);
    for (std::size_t at = 34; at < 54; ++at)
      EXPECT_EQ(b[at], 0) << "header byte " << at;
    EXPECT_EQ(rest, std::vector<std::uint8_t>(rest.size(), 0));

    // An independent reader sees the same picture.
    const std::optional<testkit::BmpFile> read = testkit::readBmpFile(b);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stride, c.stride);
    EXPECT_EQ(read->rows.size(), static_cast<std::size_t>(c.height));
  }
}

TEST(BmpImage, RefusesSizesItCannotHold) {
  EXPECT_FALSE(layoutOf(BmpKind::Indexed8, -1, 1));
  EXPECT_FALSE(layoutOf(BmpKind::Bgr24, 1, -1));
  // 12 pixels of 4 bits would fill 6 whole bytes, but the width must be a multiple of 8.
  EXPECT_FALSE(layoutOf(BmpKind::Indexed4, 12, 1)) << "not whole byte columns";
  EXPECT_FALSE(layoutOf(BmpKind::Bgr24, 0x7FFFFFFF, 0x7FFFFFFF));
  // The ceiling itself: the tallest 1-pixel-wide image that fits, and one row more.
  const std::int32_t tallest = static_cast<std::int32_t>((largestBlock - 1078) / 4);
  const std::optional<BmpLayout> fits = layoutOf(BmpKind::Indexed8, 1, tallest);
  ASSERT_TRUE(fits);
  // At most, not equal: the division by the 4-byte stride drops a remainder of up to 3 bytes.
  EXPECT_LE(fits->fileSize, largestBlock);
  EXPECT_FALSE(layoutOf(BmpKind::Indexed8, 1, tallest + 1));
  Block block;
  EXPECT_FALSE(obtainWorkBuffer(largestBlock + 1, block));
  EXPECT_EQ(block.capacity, 0u) << "nothing obtained for a refused size";
  const std::optional<std::span<std::uint8_t>> work = obtainWorkBuffer(12, block);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->size(), 12u);
}

// Row 0, the top row, is stored last; a row's span holds its pixel bytes alone.
TEST(BmpImage, RowsAreStoredBottomUp) {
  std::optional<BmpImage> image = obtain(BmpKind::Bgr24, 3, 3);
  ASSERT_TRUE(image);
  // With a stride of 12, row 0 starts at byte 24 of the pixels and row 2 at byte 0.
  const std::uint8_t* pixels = image->bytes.data() + 54;
  for (std::int32_t y = 0; y < 3; ++y) {
    const std::span<std::uint8_t> row = imageRowOf(*image, y);
    EXPECT_EQ(row.data(), pixels + (2 - y) * 12) << "row " << y;
    EXPECT_EQ(row.size(), 9u);
  }
}

TEST(BmpImage, ColourTableOfEachKind) {
  struct Case {
    BmpKind kind;
    std::size_t entries;
  };
  for (const Case c : {Case{BmpKind::Indexed8, 256}, Case{BmpKind::Indexed4, 16},
                       Case{BmpKind::Bgr24, 0}, Case{BmpKind::Rgb565, 0}}) {
    // A width of 8 suits every kind, including Indexed4.
    std::optional<BmpImage> image = obtain(c.kind, 8, 1);
    ASSERT_TRUE(image);
    const std::span<std::uint8_t> table = colourTableOf(*image);
    EXPECT_EQ(table.size(), 4 * c.entries);
    // An empty table has no meaningful address, so only its size is checked.
    if (!table.empty()) {
      EXPECT_EQ(table.data(), image->bytes.data() + 54);
    }
  }
}

} // namespace
} // namespace quorvex
