// convertPms over a whole PMS file, with `widen16` on or off by the input's first byte.
//
// Checked, for every image that comes back: it converts the same way twice, in blocks kept
// from earlier inputs (as a worker keeps them) and in fresh ones; it is a
// well-formed BMP file whose size field is the block's size and whose header says what the
// PMS header said (width, height, depth, kind); the padding of every row and the fourth
// byte of every colour entry are 0; the colour table is the palette; and the rows are the
// decoder's rows placed bottom-up (widened to 24 bits when `widen16` is on). Files that
// claim large images are not skipped: what converting them costs follows their streams.

#include "bitmap/bmp_image.h"
#include "conversion_checks.h"
#include "files/le_bytes.h"
#include "formats/pms.h"
#include "formats/pms16.h"
#include "formats/runs8.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace {

using quorvex::fuzz::check;

// The 8-bit value of a 5- or 6-bit component: its top bits repeated in its low bits.
std::uint8_t widened5(unsigned value) { return static_cast<std::uint8_t>(value << 3 | value >> 2); }
std::uint8_t widened6(unsigned value) { return static_cast<std::uint8_t>(value << 2 | value >> 4); }

void checkImage(std::span<const std::uint8_t> file, bool widen16, quorvex::BmpImage& image) {
  check(file.size() >= 36, "an image came from a file shorter than its header");
  check(file[0] == 'P' && file[1] == 'M' && quorvex::readU16le(file, 2) == 1,
        "an image came from a file that is not a PMS file");
  const std::uint16_t depth = quorvex::readU16le(file, 6);
  check(depth == 8 || depth == 16, "an image came from a PMS file of another depth");
  const std::int32_t width = quorvex::readI32le(file, 24);
  const std::int32_t height = quorvex::readI32le(file, 28);
  const std::uint32_t streamOffset = quorvex::readU32le(file, 32);
  const quorvex::BmpKind kind = depth == 8 ? quorvex::BmpKind::Indexed8
                                : widen16  ? quorvex::BmpKind::Bgr24
                                           : quorvex::BmpKind::Rgb565;
  const std::optional<quorvex::BmpLayout> layout = quorvex::layoutOf(kind, width, height);
  check(layout.has_value(), "an image came back for a size that has no layout");

  const std::span<const std::uint8_t> bmp(image.bytes);
  check(bmp.size() >= 54 && bmp[0] == 'B' && bmp[1] == 'M', "not a BMP file");
  check(quorvex::readU32le(bmp, 2) == layout->fileSize && bmp.size() == layout->fileSize,
        "the file size field is not the size of the file");
  check(quorvex::readU32le(bmp, 10) == layout->pixelOffset, "wrong offset of the pixel rows");
  check(quorvex::readI32le(bmp, 18) == width && quorvex::readI32le(bmp, 22) == height,
        "the BMP size is not the PMS size");
  const std::uint16_t bits = kind == quorvex::BmpKind::Indexed8 ? 8 : widen16 ? 24 : 16;
  check(quorvex::readU16le(bmp, 28) == bits, "wrong bits per pixel");
  check(quorvex::readU32le(bmp, 30) == (kind == quorvex::BmpKind::Rgb565 ? 3u : 0u),
        "wrong compression");

  const std::size_t rowBytes = static_cast<std::size_t>(layout->rowBytes);
  // A zero-wide image has rows of no bytes, however many its header claims.
  for (std::int32_t y = 0; rowBytes > 0 && y < height; ++y) {
    const auto start = static_cast<std::size_t>(
        layout->pixelOffset + static_cast<std::uint64_t>(height - 1 - y) * layout->stride);
    for (std::size_t i = start + rowBytes; i < start + static_cast<std::size_t>(layout->stride);
         ++i) {
      check(bmp[i] == 0, "row padding is not 0");
    }
  }

  if (kind == quorvex::BmpKind::Indexed8) {
    const std::uint32_t paletteOffset = quorvex::readU32le(file, 36);
    for (std::size_t i = 0; i < 256; ++i)
      check(bmp[54 + 4 * i + 3] == 0, "colour entry byte 3 is not 0");
    if (paletteOffset <= file.size() && 768 <= file.size() - paletteOffset) {
      for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t from = paletteOffset + 3 * i;
        check(bmp[54 + 4 * i] == file[from + 2] && bmp[54 + 4 * i + 1] == file[from + 1] &&
                  bmp[54 + 4 * i + 2] == file[from],
              "the colour table is not the palette");
      }
    }
  }

  if (streamOffset > file.size()) return;
  const std::span<const std::uint8_t> stream = file.subspan(streamOffset);
  const std::size_t workStride =
      static_cast<std::size_t>(quorvex::rowStride(static_cast<std::uint64_t>(width) * (depth / 8)));
  std::vector<std::uint8_t> work((static_cast<std::size_t>(height) + 1) * workStride);
  if (depth == 8) {
    quorvex::decodeRuns8(stream, width, height, workStride, work);
  } else {
    quorvex::decodePms16(stream, width, height, workStride, work);
  }
  for (std::int32_t y = 0; rowBytes > 0 && y < height; ++y) {
    const std::span<const std::uint8_t> decoded = std::span<const std::uint8_t>(work).subspan(
        static_cast<std::size_t>(y) * workStride, workStride);
    const std::span<const std::uint8_t> placed = bmp.subspan(
        static_cast<std::size_t>(layout->pixelOffset +
                                 static_cast<std::uint64_t>(height - 1 - y) * layout->stride),
        rowBytes);
    if (kind != quorvex::BmpKind::Bgr24) {
      check(std::equal(placed.begin(), placed.end(), decoded.begin()),
            "a row is not the decoded row");
      continue;
    }
    for (std::int32_t x = 0; x < width; ++x) {
      const unsigned pixel = quorvex::readU16le(decoded, 2 * static_cast<std::size_t>(x));
      const std::size_t at = 3 * static_cast<std::size_t>(x);
      check(placed[at] == widened5(pixel & 0x1F) && placed[at + 1] == widened6(pixel >> 5 & 0x3F) &&
                placed[at + 2] == widened5(pixel >> 11),
            "a widened pixel is not its RGB565 value");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quorvex::fuzz::silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool widen16 = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  static quorvex::ImageBlocks kept;
  quorvex::ImageBlocks fresh;
  quorvex::Conversion conversion = quorvex::convertPms(file, widen16, kept);
  const quorvex::Conversion again = quorvex::convertPms(file, widen16, fresh);
  quorvex::fuzz::checkSameConversion(conversion, again, "convertPms is not deterministic");
  if (conversion.image) checkImage(file, widen16, *conversion.image);
  // In blocks of their own that earlier inputs soiled, so that the rows' padding is tried.
  static quorvex::ImageBlocks keptForRows;
  quorvex::Conversion rows = quorvex::convertPmsToRows(file, quorvex::planPms(file, widen16), keptForRows);
  quorvex::fuzz::checkRowsConversion(conversion, rows);
  quorvex::trimBlock(kept.work, quorvex::keptImageBlock);
  quorvex::trimBlock(kept.bmp, quorvex::keptImageBlock);
  quorvex::trimBlock(keptForRows.work, quorvex::keptImageBlock);
  quorvex::trimBlock(keptForRows.bmp, quorvex::keptImageBlock);
  return 0;
}
