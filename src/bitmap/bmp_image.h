#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The BMP file image that every conversion builds: one block holding a complete,
// uncompressed, bottom-up BMP file, written in one piece by `saveConverted`. All size
// arithmetic of the output lives here, in 64 bits, checked before anything is allocated.
namespace quorvex {

// No single block (a `BmpImage` or a `WorkBuffer`) may be larger than this. Real images
// are at most a few megabytes; anything past it is a damaged header.
inline constexpr std::uint64_t largestBlock = 256ull << 20;

// The five kinds of output.
enum class BmpKind {
  Pms8,         // 8 bits, 256 colour entries
  Pms16Widened, // 24 bits, no colour table
  Pms16Kept,    // 16 bits, BI_BITFIELDS with the RGB565 masks
  Vsp256,       // 8 bits, 256 colour entries
  Vsp16,        // 4 bits, 16 colour entries; width in pixels is 8 per byte column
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
// than `largestBlock`. For Vsp16 the width is in pixels and must be a multiple of 8.
std::optional<BmpLayout> layoutOf(BmpKind kind, std::int32_t width, std::int32_t height);

struct BmpImage {
  std::vector<std::uint8_t> bytes; // the whole file; bytes 2 to 5 hold its size
  BmpLayout layout;
  std::int32_t height = 0;
};

// A zeroed block with the file and information headers of the kind written, and the masks
// of Pms16Kept; nothing when `layoutOf` refuses the size or no memory is to be had. It
// prints nothing: the converter reports the failure after its size line.
std::optional<BmpImage> obtainBmpImage(BmpKind kind, std::int32_t width, std::int32_t height);

// The colour entries (B, G, R, 0 each) of the 8-bit and 4-bit kinds; empty for the others.
std::span<std::uint8_t> colourTableOf(BmpImage& image);

// Fills the colour table from palette entries of three bytes R, G, B each, as many as the
// table holds; `palette` holds at least that many.
void writeRgbColourTable(BmpImage& image, std::span<const std::uint8_t> palette);

// The pixel bytes of image row y, y = 0 being the top row, which is stored last in the
// file. The span excludes the row's padding, which stays 0.
std::span<std::uint8_t> imageRowOf(BmpImage& image, std::int32_t y);

// A zeroed `WorkBuffer` of `size` bytes, or nothing when the size passes `largestBlock` or
// no memory is to be had.
std::optional<std::vector<std::uint8_t>> obtainWorkBuffer(std::uint64_t size);

// Renames the buffer's name to ".BMP", prints "-> NAME", writes the whole file and reports
// a file that could not be created. The image is released on return.
void saveConverted(std::string& name, BmpImage image);

} // namespace quorvex
