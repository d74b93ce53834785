// convertVsp over a whole VSP file, either variant.
//
// Checked, for every image that comes back: it converts the same way twice, in blocks kept
// from earlier inputs and in fresh ones; the header's
// edges passed the variant's checks; it is a well-formed BMP file whose size field is the
// block's size and whose header says what the VSP header said; the padding of every row
// and the fourth byte of every colour entry are 0; the colour table is the palette; and
// the rows are the decoder's rows (the 256-colour variant) or the merged planes (the
// 16-colour variant) placed bottom-up. Files that claim large images are not skipped: what
// converting them costs follows their streams.

#include "bitmap/bmp_image.h"
#include "conversion_checks.h"
#include "files/le_bytes.h"
#include "formats/runs8.h"
#include "formats/vsp.h"
#include "fuzz_support.h"
#include "support/vsp_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace {

using quorvex::fuzz::check;

struct VspSize {
  bool planar = false;
  std::int64_t x0 = 0, x1 = 0;
  std::int64_t width = 0; // pixels (256 colours) or byte columns (16 colours)
  std::int64_t height = 0;
};

VspSize sizeOf(std::span<const std::uint8_t> file) {
  VspSize size;
  size.x0 = quorvex::readU16le(file, 0);
  size.x1 = quorvex::readU16le(file, 4);
  const std::int64_t y0 = quorvex::readU16le(file, 2);
  const std::int64_t y1 = quorvex::readU16le(file, 6);
  size.planar = quorvex::readU16le(file, 8) != 1;
  size.width = size.x1 - size.x0 + (size.planar ? 0 : 1);
  size.height = y1 - y0 + (size.planar ? 0 : 1);
  return size;
}

const std::span<const std::uint8_t> rowOf(const quorvex::BmpLayout& layout,
                                          std::span<const std::uint8_t> bmp, std::int64_t height,
                                          std::int64_t y) {
  return bmp.subspan(
      static_cast<std::size_t>(layout.pixelOffset +
                               static_cast<std::uint64_t>(height - 1 - y) * layout.stride),
      static_cast<std::size_t>(layout.rowBytes));
}

void checkImage(std::span<const std::uint8_t> file, quorvex::BmpImage& image) {
  check(file.size() >= 10, "an image came from a file shorter than its header");
  const VspSize size = sizeOf(file);
  if (size.planar) {
    check(size.x0 <= 80 && size.x1 <= 80, "a 16-colour image with an edge past column 80");
  } else {
    check(size.x0 < 640 && size.x1 < 640, "a 256-colour image with an edge past pixel 639");
  }
  const quorvex::BmpKind kind =
      size.planar ? quorvex::BmpKind::Indexed4 : quorvex::BmpKind::Indexed8;
  const std::int64_t pixels = size.planar ? 8 * size.width : size.width;
  check(pixels >= 0 && size.height >= 0, "an image came back for a negative size");
  const std::optional<quorvex::BmpLayout> layout = quorvex::layoutOf(
      kind, static_cast<std::int32_t>(pixels), static_cast<std::int32_t>(size.height));
  check(layout.has_value(), "an image came back for a size that has no layout");

  const std::span<const std::uint8_t> bmp(image.bytes);
  check(bmp.size() >= 54 && bmp[0] == 'B' && bmp[1] == 'M', "not a BMP file");
  check(quorvex::readU32le(bmp, 2) == layout->fileSize && bmp.size() == layout->fileSize,
        "the file size field is not the size of the file");
  check(quorvex::readU32le(bmp, 10) == layout->pixelOffset, "wrong offset of the pixel rows");
  check(quorvex::readI32le(bmp, 18) == pixels && quorvex::readI32le(bmp, 22) == size.height,
        "the BMP size is not the VSP size");
  check(quorvex::readU16le(bmp, 28) == (size.planar ? 4 : 8), "wrong bits per pixel");
  check(quorvex::readU32le(bmp, 30) == 0, "wrong compression");
  const std::size_t colours = size.planar ? 16 : 256;
  for (std::size_t i = 0; i < colours; ++i)
    check(bmp[54 + 4 * i + 3] == 0, "colour entry byte 3 is not 0");
  for (std::int64_t y = 0; y < size.height; ++y) {
    const auto start = static_cast<std::size_t>(
        layout->pixelOffset + static_cast<std::uint64_t>(size.height - 1 - y) * layout->stride);
    const auto rowEnd = start + static_cast<std::size_t>(layout->rowBytes);
    for (std::size_t i = rowEnd; i < start + static_cast<std::size_t>(layout->stride); ++i) {
      check(bmp[i] == 0, "row padding is not 0");
    }
  }

  const std::size_t height = static_cast<std::size_t>(size.height);
  if (!size.planar) {
    if (file.size() < 800) return;
    for (std::size_t i = 0; i < 256; ++i) {
      const std::size_t from = 32 + 3 * i;
      check(bmp[54 + 4 * i] == file[from + 2] && bmp[54 + 4 * i + 1] == file[from + 1] &&
                bmp[54 + 4 * i + 2] == file[from],
            "the colour table is not the palette");
    }
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t stride = static_cast<std::size_t>(quorvex::rowStride(width));
    std::vector<std::uint8_t> work((height + 1) * stride);
    quorvex::decodeRuns8(file.subspan(800), static_cast<std::int32_t>(width),
                         static_cast<std::int32_t>(height), stride, work);
    for (std::size_t y = 0; y < height; ++y) {
      const auto placed = rowOf(*layout, bmp, size.height, static_cast<std::int64_t>(y));
      check(std::equal(placed.begin(), placed.end(),
                       work.begin() + static_cast<std::ptrdiff_t>(y * stride)),
            "a row is not the decoded row");
    }
    return;
  }

  if (file.size() < 58) return;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t from = 10 + 3 * i; // levels B, R, G
    check(bmp[54 + 4 * i] == static_cast<std::uint8_t>(file[from] * 17) &&
              bmp[54 + 4 * i + 1] == static_cast<std::uint8_t>(file[from + 2] * 17) &&
              bmp[54 + 4 * i + 2] == static_cast<std::uint8_t>(file[from + 1] * 17),
          "the colour table is not the palette");
  }
  const std::size_t columns = static_cast<std::size_t>(size.width);
  const std::size_t planeSize = columns * height;
  std::vector<std::uint8_t> work((height + 1) * columns * 4);
  quorvex::decodeVspPlanes(file.subspan(58), static_cast<std::int32_t>(columns),
                           static_cast<std::int32_t>(height), work);
  for (std::size_t y = 0; y < height; ++y) {
    const auto placed = rowOf(*layout, bmp, size.height, static_cast<std::int64_t>(y));
    for (std::size_t m = 0; m < columns; ++m) {
      for (std::size_t j = 0; j < 8; ++j) {
        unsigned index = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          index |= ((work[k * planeSize + y * columns + m] >> (7 - j)) & 1u) << k;
        }
        const std::uint8_t packed = placed[4 * m + j / 2];
        const unsigned shown = j % 2 == 0 ? packed >> 4 : packed & 0x0F;
        check(shown == index, "a pixel is not the merge of its four plane bits");
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quorvex::fuzz::silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  static quorvex::ImageBlocks kept;
  quorvex::ImageBlocks fresh;
  quorvex::Conversion conversion = quorvex::convertVsp(file, kept);
  const quorvex::Conversion again = quorvex::convertVsp(file, fresh);
  quorvex::fuzz::checkSameConversion(conversion, again, "convertVsp is not deterministic");
  if (conversion.image) checkImage(file, *conversion.image);
  // In blocks of their own that earlier inputs soiled, so that the rows' padding is tried.
  static quorvex::ImageBlocks keptForRows;
  quorvex::Conversion rows = quorvex::convertVspToRows(file, quorvex::planVsp(file), keptForRows);
  quorvex::fuzz::checkRowsConversion(conversion, rows);
  quorvex::trimBlock(kept.work, quorvex::keptImageBlock);
  quorvex::trimBlock(kept.bmp, quorvex::keptImageBlock);
  quorvex::trimBlock(keptForRows.work, quorvex::keptImageBlock);
  quorvex::trimBlock(keptForRows.bmp, quorvex::keptImageBlock);
  return 0;
}
