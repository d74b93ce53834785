#include "formats/pms.h"

#include "files/le_bytes.h"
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

// The header's fields, or the refusal of a file that is no PMS this program reads.
PmsPlan readHeader(std::span<const std::uint8_t> file) {
  PmsPlan plan;
  if (file.size() < headerSize) {
    plan.refusal = Refusal::DataBroken;
    return plan;
  }
  if (file[signatureAt] != 'P' || file[signatureAt + 1] != 'M' || readU16le(file, versionAt) != 1) {
    plan.refusal = Refusal::NotPms;
    return plan;
  }
  plan.depth = readU16le(file, depthAt);
  if (plan.depth != 8 && plan.depth != 16) {
    plan.refusal = Refusal::PmsDepthUnsupported;
    return plan;
  }
  plan.width = readI32le(file, widthAt);
  plan.height = readI32le(file, heightAt);
  plan.streamOffset = readU32le(file, streamAt);
  plan.paletteOffset = readU32le(file, paletteAt);
  if (plan.streamOffset > file.size() ||
      (plan.depth == 8 && plan.paletteOffset + paletteSize > file.size())) {
    plan.refusal = Refusal::DataBroken;
  }
  return plan;
}

// The WorkBuffer keeps the stream's own pixels (one or two bytes), whatever the output,
// and one row more for a run that goes past the last row's end. Nothing when the header
// claims a negative size.
std::optional<std::uint64_t> workStrideOf(const PmsPlan& plan) {
  if (plan.width < 0 || plan.height < 0) return std::nullopt;
  return rowStride(static_cast<std::uint64_t>(plan.width) * (plan.depth / 8u));
}

} // namespace

PmsPlan planPms(std::span<const std::uint8_t> file, bool widen16) {
  PmsPlan plan = readHeader(file);
  if (plan.refusal != Refusal::None) return plan;
  plan.kind = plan.depth == 8 ? BmpKind::Indexed8 : widen16 ? BmpKind::Bgr24 : BmpKind::Rgb565;
  plan.layout = layoutOf(plan.kind, plan.width, plan.height);
  plan.workStride = workStrideOf(plan);
  return plan;
}

std::uint64_t blockBytesOf(const PmsPlan& plan) {
  if (plan.refusal != Refusal::None || !plan.layout || !plan.workStride) return 0;
  const std::uint64_t work = (static_cast<std::uint64_t>(plan.height) + 1) * *plan.workStride;
  return plan.kind == BmpKind::Bgr24 ? work + widenChunkBytes(*plan.layout) : work;
}

namespace {

// Decodes the stream into the WorkBuffer: the picture's rows with the head of its file, or
// the refusal.
Conversion decodeRows(std::span<const std::uint8_t> file, const PmsPlan& plan,
                      ImageBlocks& blocks) {
  if (plan.refusal != Refusal::None) return refused(plan.refusal);
  const std::int32_t width = plan.width;
  const std::int32_t height = plan.height;
  const SizeLine sizeLine{ImageFormat::Pms, width, height, plan.depth};
  const std::optional<BmpLayout>& layout = plan.layout;
  const std::optional<std::uint64_t>& stride = plan.workStride;
  std::optional<std::span<std::uint8_t>> work;
  if (layout && stride) {
    work = obtainWorkBuffer((static_cast<std::uint64_t>(height) + 1) * *stride, blocks.work);
  }
  if (!work) return refusedAfterSizeLine(Refusal::OutOfMemory, sizeLine);

  // The WorkBuffer passed `largestBlock`, so its stride fits a size_t.
  const std::size_t workStride = static_cast<std::size_t>(*stride);
  const std::span<const std::uint8_t> stream =
      file.subspan(static_cast<std::size_t>(plan.streamOffset));
  const bool whole = plan.depth == 8 ? decodeRuns8(stream, width, height, workStride, *work)
                                     : decodePms16(stream, width, height, workStride, *work);
  // A stream that ends before the last row does not make a picture worth a file.
  if (!whole) return refused(Refusal::DataBroken);

  PictureRows rows;
  rows.head = bmpHeadOf(plan.kind, width, height, *layout);
  if (plan.kind == BmpKind::Indexed8) {
    writeRgbColourTable(rows.head,
                        file.subspan(static_cast<std::size_t>(plan.paletteOffset), paletteSize));
  }
  rows.layout = *layout;
  rows.height = height;
  rows.work = *work;
  rows.workStride = workStride;
  // Rgb565 keeps the pixels as they stand, in rows of the BMP file's own stride.
  rows.widen565 = plan.kind == BmpKind::Bgr24;
  return Conversion{{Refusal::None, true, sizeLine}, {}, rows};
}

} // namespace

Conversion convertPms(std::span<const std::uint8_t> file, bool widen16, ImageBlocks& blocks) {
  return convertPms(file, planPms(file, widen16), blocks);
}

Conversion convertPms(std::span<const std::uint8_t> file, const PmsPlan& plan,
                      ImageBlocks& blocks) {
  const Conversion decoded = decodeRows(file, plan, blocks);
  if (!decoded.rows) return decoded;
  std::optional<BmpImage> image =
      obtainBmpImage(plan.kind, plan.width, plan.height, *plan.layout, blocks.bmp);
  if (!image) return refusedAfterSizeLine(Refusal::OutOfMemory, decoded.report.size);
  placePictureRows(*decoded.rows, *image);
  return Conversion{decoded.report, image, {}};
}

Conversion convertPmsToRows(std::span<const std::uint8_t> file, const PmsPlan& plan,
                            ImageBlocks& blocks) {
  Conversion decoded = decodeRows(file, plan, blocks);
  if (decoded.rows && decoded.rows->widen565) {
    const std::optional<std::span<std::uint8_t>> chunk =
        takeBlock(blocks.bmp, widenChunkBytes(*plan.layout));
    if (!chunk) return refusedAfterSizeLine(Refusal::OutOfMemory, decoded.report.size);
    decoded.rows->chunk = *chunk;
  }
  return decoded;
}

} // namespace quorvex
