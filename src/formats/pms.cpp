#include "formats/pms.h"

#include "files/le_bytes.h"
#include "formats/pixel_kernels.h"
#include "formats/pms16.h"
#include "formats/runs8.h"

#include <cstring>

namespace quorvex {
namespace {

// The header's fields; nothing else in the file is read but the palette and the stream.
constexpr std::size_t headerSize = 40;
constexpr std::size_t signatureAt = 0; // "PM"
constexpr std::size_t versionAt = 2;   // 1
constexpr std::size_t depthAt = 6;     // bits per pixel, 8 or 16
constexpr std::size_t widthAt = 24;
constexpr std::size_t heightAt = 28;
constexpr std::size_t streamAt = 32;
constexpr std::size_t paletteAt = 36; // 256 entries of R, G, B (8-bit images only)
constexpr std::size_t paletteSize = 256 * 3;

void copyRows(BmpImage& image, std::span<const std::uint8_t> work, std::size_t stride) {
  if (image.layout.rowBytes == 0) return; // no pixels, and maybe no WorkBuffer to copy from
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::span<std::uint8_t> row = imageRowOf(image, y);
    std::memcpy(row.data(), work.data() + static_cast<std::size_t>(y) * stride, row.size());
  }
}

void placeRowsWidened(BmpImage& image, std::span<const std::uint8_t> work, std::size_t stride) {
  const Widen565 widen = pixelKernels().widen565;
  // A zero-wide image places nothing, however many rows its header claims.
  if (image.layout.rowBytes == 0) return;
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::span<std::uint8_t> row = imageRowOf(image, y);
    const std::uint8_t* from = work.data() + static_cast<std::size_t>(y) * stride;
    widen(from, row.size() / 3, row.data());
  }
}

struct PmsHeader {
  std::uint16_t depth = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t streamOffset = 0;
  std::uint64_t paletteOffset = 0;
};

// The header, or the refusal of a file that is no PMS this program reads.
std::optional<PmsHeader> readHeader(std::span<const std::uint8_t> file, Refusal& refusal) {
  if (file.size() < headerSize) {
    refusal = Refusal::DataBroken;
    return std::nullopt;
  }
  if (file[signatureAt] != 'P' || file[signatureAt + 1] != 'M' || readU16le(file, versionAt) != 1) {
    refusal = Refusal::NotPms;
    return std::nullopt;
  }
  PmsHeader header;
  header.depth = readU16le(file, depthAt);
  if (header.depth != 8 && header.depth != 16) {
    refusal = Refusal::PmsDepthUnsupported;
    return std::nullopt;
  }
  header.width = readI32le(file, widthAt);
  header.height = readI32le(file, heightAt);
  header.streamOffset = readU32le(file, streamAt);
  header.paletteOffset = readU32le(file, paletteAt);
  if (header.streamOffset > file.size() ||
      (header.depth == 8 && header.paletteOffset + paletteSize > file.size())) {
    refusal = Refusal::DataBroken;
    return std::nullopt;
  }
  return header;
}

BmpKind kindOf(const PmsHeader& header, bool widen16) {
  return header.depth == 8 ? BmpKind::Pms8 : widen16 ? BmpKind::Pms16Widened : BmpKind::Pms16Kept;
}

// The WorkBuffer keeps the stream's own pixels (one or two bytes), whatever the output,
// and one row more for a run that goes past the last row's end. Nothing when the header
// claims a negative size.
std::optional<std::uint64_t> workStrideOf(const PmsHeader& header) {
  if (header.width < 0 || header.height < 0) return std::nullopt;
  return rowStride(static_cast<std::uint64_t>(header.width) * (header.depth / 8u));
}

} // namespace

std::uint64_t pmsBlockBytes(std::span<const std::uint8_t> file, bool widen16) {
  Refusal refusal = Refusal::None;
  const std::optional<PmsHeader> header = readHeader(file, refusal);
  if (!header) return 0;
  const std::optional<BmpLayout> layout =
      layoutOf(kindOf(*header, widen16), header->width, header->height);
  const std::optional<std::uint64_t> stride = workStrideOf(*header);
  if (!layout || !stride) return 0;
  return layout->fileSize + (static_cast<std::uint64_t>(header->height) + 1) * *stride;
}

Conversion convertPms(std::span<const std::uint8_t> file, bool widen16, ImageBlocks& blocks) {
  Refusal refusal = Refusal::None;
  const std::optional<PmsHeader> header = readHeader(file, refusal);
  if (!header) return refused(refusal);
  const std::int32_t width = header->width;
  const std::int32_t height = header->height;
  const SizeLine sizeLine{ImageFormat::Pms, width, height, header->depth};

  const BmpKind kind = kindOf(*header, widen16);
  const std::optional<BmpLayout> layout = layoutOf(kind, width, height);
  const std::optional<std::uint64_t> stride = workStrideOf(*header);
  std::optional<std::span<std::uint8_t>> work;
  if (layout && stride) {
    work = obtainWorkBuffer((static_cast<std::uint64_t>(height) + 1) * *stride, blocks.work);
  }
  if (!work) return refusedAfterSizeLine(Refusal::OutOfMemory, sizeLine);

  // The WorkBuffer passed `largestBlock`, so its stride fits a size_t.
  const std::size_t workStride = static_cast<std::size_t>(*stride);
  const std::span<const std::uint8_t> stream =
      file.subspan(static_cast<std::size_t>(header->streamOffset));
  const bool whole = header->depth == 8 ? decodeRuns8(stream, width, height, workStride, *work)
                                        : decodePms16(stream, width, height, workStride, *work);
  // A stream that ends before the last row does not make a picture worth a file.
  if (!whole) return refused(Refusal::DataBroken);

  std::optional<BmpImage> image = obtainBmpImage(kind, width, height, *layout, blocks.bmp);
  if (!image) return refusedAfterSizeLine(Refusal::OutOfMemory, sizeLine);
  switch (kind) {
  case BmpKind::Pms8:
    writeRgbColourTable(*image,
                        file.subspan(static_cast<std::size_t>(header->paletteOffset), paletteSize));
    copyRows(*image, *work, workStride);
    break;
  case BmpKind::Pms16Widened: placeRowsWidened(*image, *work, workStride); break;
  default: copyRows(*image, *work, workStride); break; // kept: the pixels as they stand
  }
  return Conversion{{Refusal::None, true, sizeLine}, image};
}

} // namespace quorvex
