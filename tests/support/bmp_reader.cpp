/*
 * Parses a BMP file in one pass: the fixed header fields, the checks on them, then the masks or
 * the colour table, and last the pixel rows, copied out top row first without their padding. A
 * failed check ends the parse with no result, and each check stands before the reads that rely on
 * it. pixelAt needs only the BmpFile, since the rows are copies.
 */
#include "support/bmp_reader.h"

namespace quorvex::testkit {
namespace {

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return u16(b, at) | u16(b, at + 2) << 16;
}

} // namespace

std::optional<BmpFile> readBmpFile(std::span<const std::uint8_t> file) {
  // The 14-byte file header and the 40-byte info header make 54 bytes, which covers every fixed
  // field read below.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  BmpFile bmp;
  bmp.fileSizeField = u32(file, 2);
  bmp.reservedZero = u32(file, 6) == 0;
  bmp.pixelOffset = u32(file, 10);
  bmp.infoSize = u32(file, 14);
  bmp.width = static_cast<std::int32_t>(u32(file, 18));
  bmp.height = static_cast<std::int32_t>(u32(file, 22));
  bmp.planes = static_cast<std::uint16_t>(u16(file, 26));
  bmp.bitsPerPixel = static_cast<std::uint16_t>(u16(file, 28));
  bmp.compression = u32(file, 30);
  // A negative height, which marks a top-down image, is refused because the row loop assumes
  // bottom-up storage.
  if (bmp.infoSize != 40 || bmp.planes != 1 || bmp.width < 0 || bmp.height < 0) return std::nullopt;
  const std::uint32_t bits = bmp.bitsPerPixel;
  if (bits != 4 && bits != 8 && bits != 16 && bits != 24) return std::nullopt;
  if (bmp.compression != 0 && !(bmp.compression == 3 && bits == 16)) return std::nullopt;
  if (bmp.pixelOffset > file.size()) return std::nullopt;

  const std::size_t tableAt = 14 + bmp.infoSize;
  if (bmp.compression == 3) {
    if (tableAt + 12 > bmp.pixelOffset) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
      bmp.masks[i] = u32(file, tableAt + 4 * i);
  } else if (bits <= 8) {
    // Colours used is 0: the table has all 2^bits entries.
    const std::size_t entries = std::size_t{1} << bits;
    // The table ends at 54 + 64 = 118 at 4 bits and 54 + 1024 = 1078 at 8 bits. pixelOffset
    // already lies within the file, so this bound keeps the reads inside it too.
    if (u32(file, 46) != 0 || tableAt + 4 * entries > bmp.pixelOffset) return std::nullopt;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = tableAt + 4 * i;
      bmp.colours.push_back({file[at], file[at + 1], file[at + 2], file[at + 3]});
      if (file[at + 3] != 0) bmp.reservedZero = false;
    }
  }

  const std::size_t width = static_cast<std::size_t>(bmp.width);
  const std::size_t height = static_cast<std::size_t>(bmp.height);
  // Three pixels at 4 bits are 12 bits: 2 bytes of pixels in a stride of 4, which leaves 2 padding
  // bytes.
  const std::size_t rowBytes = (width * bits + 7) / 8;
  bmp.stride = (width * bits + 31) / 32 * 4;
  if (height != 0 && bmp.stride * height > file.size() - bmp.pixelOffset) return std::nullopt;
  for (std::size_t y = 0; y < height; ++y) {
    // Bottom-up: the top row is stored last.
    const std::size_t at = bmp.pixelOffset + (height - 1 - y) * bmp.stride;
    bmp.rows.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
    for (std::size_t i = rowBytes; i < bmp.stride; ++i) {
      if (file[at + i] != 0) bmp.paddingZero = false;
    }
  }
  return bmp;
}

// Does no range check: x and y must lie inside the image.
std::uint32_t pixelAt(const BmpFile& bmp, int x, int y) {
  const std::vector<std::uint8_t>& row = bmp.rows[static_cast<std::size_t>(y)];
  const std::size_t i = static_cast<std::size_t>(x);
  switch (bmp.bitsPerPixel) {
  // The left pixel of a pair is the high half: a byte 0x12 gives 1 at even x and 2 at odd x.
  case 4: return i % 2 == 0 ? row[i / 2] >> 4 : row[i / 2] & 0xFu;
  case 8: return row[i];
  case 16: return static_cast<std::uint32_t>(row[2 * i] | row[2 * i + 1] << 8);
  case 24:
    return static_cast<std::uint32_t>(row[3 * i + 2] << 16 | row[3 * i + 1] << 8 | row[3 * i]);
  }
  return 0;
}

} // namespace quorvex::testkit
