#pragma once

#include "files/block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The BMP file image that every conversion builds: one block holding a complete,
// uncompressed, bottom-up BMP file, written in one piece. All size arithmetic of the output
// lives here, in 64 bits, checked before anything is allocated.
namespace quorvex {

// No single block (a `BmpImage` or a `WorkBuffer`) may be larger than this. Real images
// are at most a few megabytes; anything past it is a damaged header.
inline constexpr std::uint64_t largestBlock = 256ull << 20;

// The kinds of output, by their pixels: 8-bit PMS and 256-colour VSP images become
// Indexed8 files, 16-bit PMS images Bgr24 (widened) or Rgb565 (kept) files, 16-colour VSP
// images Indexed4 files.
enum class BmpKind {
  Indexed8, // 8 bits, 256 colour entries
  Bgr24,    // 24 bits, no colour table
  Rgb565,   // 16 bits, BI_BITFIELDS with the RGB565 masks
  Indexed4, // 4 bits, 16 colour entries; width in pixels is 8 per byte column
};

// Where everything lies in the file of one kind and size.
struct BmpLayout {
  std::uint32_t pixelOffset = 0; // bfOffBits
  std::uint64_t stride = 0;      // bytes per row, padding included
  std::uint64_t rowBytes = 0;    // pixel bytes per row, padding excluded
  std::uint64_t fileSize = 0;    // bfSize
};

// A row's byte count rounded up to a multiple of 4.
constexpr std::uint64_t rowStride(std::uint64_t rowBytes) {
  return (rowBytes + 3) & ~std::uint64_t{3};
}

// The layout, or nothing when the width or height is negative or the file would be larger
// than `largestBlock`. For Indexed4 the width is in pixels and must be a multiple of 8.
std::optional<BmpLayout> layoutOf(BmpKind kind, std::int32_t width, std::int32_t height);

// The BMP file image, in a block that is kept from image to image.
struct BmpImage {
  std::span<std::uint8_t> bytes; // the whole file; bytes 2 to 5 hold its size
  BmpLayout layout;
  std::int32_t height = 0;
};

// The blocks that one conversion takes: the WorkBuffer and the BMP file image.
struct ImageBlocks {
  Block work;
  Block bmp;
};

// Blocks up to this size are kept for the next image; a larger one is released after its
// image, so that blocks waiting for their next image hold at most this much each.
inline constexpr std::size_t keptImageBlock = 2u << 20;

// The bytes of a BMP file before its rows: the file and information headers of the kind,
// the masks of Rgb565, and the colour table, all 0 for the converter to fill but the
// entries' fourth bytes. Every file's head is built here, whole image or not.
inline constexpr std::size_t largestBmpHead = 54 + 256 * 4;
struct BmpHead {
  std::array<std::uint8_t, largestBmpHead> bytes{};
  std::size_t size = 0; // the layout's pixelOffset
};
BmpHead bmpHeadOf(BmpKind kind, std::int32_t width, std::int32_t height, const BmpLayout& layout);

// Fills the head's colour table as writeRgbColourTable fills an image's.
void writeRgbColourTable(BmpHead& head, std::span<const std::uint8_t> palette);

// The BMP file image of the layout in `block`, with the file and information headers of
// the kind written, the masks of Rgb565, and zeros in every byte that the colour table
// or the rows' pixels will not set (the reserved fields, the colour entries' fourth bytes,
// the rows' padding); nothing when no memory is to be had. It prints nothing: the
// converter reports the failure after its size line.
std::optional<BmpImage> obtainBmpImage(BmpKind kind, std::int32_t width, std::int32_t height,
                                       const BmpLayout& layout, Block& block);

// The colour entries (B, G, R, 0 each) of the 8-bit and 4-bit kinds; empty for the others.
std::span<std::uint8_t> colourTableOf(BmpImage& image);

// Fills the colour table from palette entries of three bytes R, G, B each, as many as the
// table holds; `palette` holds at least that many.
void writeRgbColourTable(BmpImage& image, std::span<const std::uint8_t> palette);

// The pixel bytes of image row y, y = 0 being the top row, which is stored last in the
// file. The span excludes the row's padding, which stays 0.
std::span<std::uint8_t> imageRowOf(BmpImage& image, std::int32_t y);

// A WorkBuffer of `size` bytes in `block`, or nothing when the size passes `largestBlock`
// or no memory is to be had. Its bytes are not set: the decoders write or zero every byte
// that they or the placing of the rows read.
std::optional<std::span<std::uint8_t>> obtainWorkBuffer(std::uint64_t size, Block& block);

// The bytes to write: the file, as long as its size field says.
std::span<const std::uint8_t> bmpFileOf(const BmpImage& image);

// The name the BMP file of an image named `name` gets: its extension becomes ".BMP", the
// name part keeps its case.
std::string bmpNameOf(std::string_view name);

} // namespace quorvex
