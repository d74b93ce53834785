#include "formats/pms.h"

#include "files/le_bytes.h"
#include "formats/pms16.h"
#include "formats/runs8.h"

#include <array>
#include <bit>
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

// An RGB565 component (5 or 6 bits) widened to 8 by repeating its top bits below it, so
// that 0 stays 0 and the largest value becomes 255.
constexpr std::uint8_t widen5(unsigned c) { return static_cast<std::uint8_t>(c << 3 | c >> 2); }
constexpr std::uint8_t widen6(unsigned c) { return static_cast<std::uint8_t>(c << 2 | c >> 4); }

void copyRows(BmpImage& image, std::span<const std::uint8_t> work, std::size_t stride) {
  if (image.layout.rowBytes == 0) return; // no pixels, and maybe no WorkBuffer to copy from
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::span<std::uint8_t> row = imageRowOf(image, y);
    std::memcpy(row.data(), work.data() + static_cast<std::size_t>(y) * stride, row.size());
  }
}

// The widened pixel B, G, R as the low three bytes of a value.
constexpr std::uint32_t widened(unsigned p) {
  return widen5(p & 0x1F) | std::uint32_t{widen6(p >> 5 & 0x3F)} << 8 |
         std::uint32_t{widen5(p >> 11)} << 16;
}

// The widened pixel is the sum of one entry for its low byte and one for its high byte: B
// comes from the low byte alone, R from the high byte alone, and the bits of G that each
// byte gives land on bits of their own (2 to 4 from the low byte, 0, 1 and 5 to 7 from the
// high one).
struct WideningTables {
  std::array<std::uint32_t, 256> low{};
  std::array<std::uint32_t, 256> high{};
};

constexpr WideningTables wideningTables = [] {
  WideningTables tables;
  for (unsigned v = 0; v < 256; ++v) {
    tables.low[v] = widened(v);
    tables.high[v] = widened(v << 8);
  }
  return tables;
}();

std::uint32_t widenedAt(const std::uint8_t* pixel) {
  return wideningTables.low[pixel[0]] + wideningTables.high[pixel[1]];
}

void placeRowsWidened(BmpImage& image, std::span<const std::uint8_t> work, std::size_t stride) {
  // A zero-wide image places nothing, however many rows its header claims.
  if (image.layout.rowBytes == 0) return;
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::span<std::uint8_t> row = imageRowOf(image, y);
    const std::uint8_t* from = work.data() + static_cast<std::size_t>(y) * stride;
    std::uint8_t* to = row.data();
    const std::size_t pixels = row.size() / 3;
    // Four pixels make twelve bytes: an 8-byte and a 4-byte store of little-endian words,
    // built in registers (assembled in memory, they would stall the load that follows).
    std::size_t x = 0;
    for (; std::endian::native == std::endian::little && 4 <= pixels - x;
         x += 4, from += 8, to += 12) {
      const std::uint64_t c0 = widenedAt(from), c1 = widenedAt(from + 2);
      const std::uint64_t c2 = widenedAt(from + 4), c3 = widenedAt(from + 6);
      const std::uint64_t first = c0 | c1 << 24 | c2 << 48;
      const auto last = static_cast<std::uint32_t>(c2 >> 16 | c3 << 8);
      std::memcpy(to, &first, 8);
      std::memcpy(to + 8, &last, 4);
    }
    for (; x < pixels; ++x, from += 2, to += 3) {
      const std::uint32_t c = widenedAt(from);
      to[0] = static_cast<std::uint8_t>(c);
      to[1] = static_cast<std::uint8_t>(c >> 8);
      to[2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
}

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
  return plan.layout->fileSize + (static_cast<std::uint64_t>(plan.height) + 1) * *plan.workStride;
}

Conversion convertPms(std::span<const std::uint8_t> file, bool widen16, ImageBlocks& blocks) {
  return convertPms(file, planPms(file, widen16), blocks);
}

Conversion convertPms(std::span<const std::uint8_t> file, const PmsPlan& plan,
                      ImageBlocks& blocks) {
  if (plan.refusal != Refusal::None) return refused(plan.refusal);
  const std::int32_t width = plan.width;
  const std::int32_t height = plan.height;
  const SizeLine sizeLine{ImageFormat::Pms, width, height, plan.depth};
  const BmpKind kind = plan.kind;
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

  std::optional<BmpImage> image = obtainBmpImage(kind, width, height, *layout, blocks.bmp);
  if (!image) return refusedAfterSizeLine(Refusal::OutOfMemory, sizeLine);
  switch (kind) {
  case BmpKind::Indexed8:
    writeRgbColourTable(*image,
                        file.subspan(static_cast<std::size_t>(plan.paletteOffset), paletteSize));
    copyRows(*image, *work, workStride);
    break;
  case BmpKind::Bgr24: placeRowsWidened(*image, *work, workStride); break;
  default: copyRows(*image, *work, workStride); break; // kept: the pixels as they stand
  }
  return Conversion{{Refusal::None, true, sizeLine}, image};
}

} // namespace quorvex
