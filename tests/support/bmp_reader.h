#pragma once

// Reads a BMP file back the way an independent reader would: from its own header fields
// (the pixel offset, the bit depth, the colour table size), with rows bottom-up and the
// stride of the bit depth, for assertions in the tests.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvex::testkit {

struct BmpFile {
  std::uint32_t fileSizeField = 0; // bfSize
  std::uint32_t pixelOffset = 0;   // bfOffBits
  std::uint32_t infoSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::vector<std::array<std::uint8_t, 4>>
      colours;                          // B, G, R, reserved; 2^bits entries up to 8 bits
  std::array<std::uint32_t, 3> masks{}; // R, G, B under BI_BITFIELDS
  std::size_t stride = 0;
  std::vector<std::vector<std::uint8_t>> rows; // top row first, pixel bytes without padding
  bool paddingZero = true;                     // every padding byte of every row is 0
  bool reservedZero = true;                    // the reserved header and colour-entry bytes are 0
};

// Nothing when the file is not a BMP file this reader understands (signature, header size,
// planes, a positive height, BI_RGB or BI_BITFIELDS, rows inside the file).
std::optional<BmpFile> readBmpFile(std::span<const std::uint8_t> file);

// The pixel at (x, y), y = 0 the top row: the colour index at 4 and 8 bits, the 16-bit
// value at 16 bits, and 0xRRGGBB at 24 bits.
std::uint32_t pixelAt(const BmpFile& bmp, int x, int y);

} // namespace quorvex::testkit
