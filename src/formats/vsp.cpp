#include "formats/vsp.h"

#include "files/le_bytes.h"
#include "formats/runs8.h"
#include "formats/vsp_planes.h"

namespace quorvex {
namespace {

constexpr std::size_t headerSize = 10;
constexpr std::size_t palette256Offset = 32;
constexpr std::size_t stream256Offset = 800;
constexpr std::size_t palette16Offset = 10;
constexpr std::size_t stream16Offset = 58;

struct VspEdges {
  std::int32_t x0, y0, x1, y1;
};

VspEdges edgesOf(std::span<const std::uint8_t> file) {
  return {readU16le(file, 0), readU16le(file, 2), readU16le(file, 4), readU16le(file, 6)};
}

bool is256Colour(std::span<const std::uint8_t> file) { return readU16le(file, 8) == 1; }

// The size the header gives, or the refusal of edges past what the variant takes. The
// 256-colour variant counts both edges in pixels; the 16-colour one takes the plain
// difference, in byte columns of 8 pixels. The edges are unsigned, so the sizes lie
// between -65535 and 65536; the layout refuses a negative one.
VspPlan sizeOf(std::span<const std::uint8_t> file) {
  VspPlan plan;
  const VspEdges e = edgesOf(file);
  if (is256Colour(file)) {
    if (e.x0 >= 640 || e.x1 >= 640) {
      plan.refusal = Refusal::NotVsp;
    } else if (file.size() < stream256Offset) {
      plan.refusal = Refusal::DataBroken;
    } else {
      plan.kind = BmpKind::Indexed8;
      plan.width = e.x1 - e.x0 + 1;
      plan.height = e.y1 - e.y0 + 1;
    }
    return plan;
  }
  if (e.x0 > 80 || e.x1 > 80) {
    plan.refusal = Refusal::NotVsp;
  } else if (file.size() < stream16Offset) {
    plan.refusal = Refusal::DataBroken;
  } else {
    plan.kind = BmpKind::Indexed4;
    plan.width = 8 * (e.x1 - e.x0);
    plan.height = e.y1 - e.y0;
    plan.columns = e.x1 - e.x0;
  }
  return plan;
}

// The WorkBuffer of the 256-colour variant: one row more than the image needs. The height
// is at least 0 once the layout has taken it.
std::uint64_t workBytesOf(const VspPlan& size) {
  return (static_cast<std::uint64_t>(size.height) + 1) *
         rowStride(static_cast<std::uint64_t>(size.width));
}

// Decodes the 256-colour stream into the WorkBuffer: the picture's rows with the head of
// its file, or the refusal.
Conversion decodeVsp256(std::span<const std::uint8_t> file, const VspPlan& size,
                        const BmpLayout& layout, ImageBlocks& blocks) {
  const SizeLine sizeLine{ImageFormat::Vsp, size.width, size.height, 8};
  const std::uint64_t stride = rowStride(static_cast<std::uint64_t>(size.width));
  const std::optional<std::span<std::uint8_t>> work =
      obtainWorkBuffer(workBytesOf(size), blocks.work);
  if (!work) return refusedAfterSizeLine(Refusal::OutOfMemory, sizeLine);
  if (!decodeRuns8(file.subspan(stream256Offset), size.width, size.height,
                   static_cast<std::size_t>(stride), *work)) {
    return refused(Refusal::DataBroken);
  }
  PictureRows rows;
  rows.head = bmpHeadOf(BmpKind::Indexed8, size.width, size.height, layout);
  writeRgbColourTable(rows.head, file.subspan(palette256Offset, 256 * 3));
  rows.layout = layout;
  rows.height = size.height;
  rows.work = *work;
  rows.workStride = static_cast<std::size_t>(stride);
  return Conversion{{Refusal::None, true, sizeLine}, {}, rows};
}

Conversion convertVsp256(std::span<const std::uint8_t> file, const VspPlan& size,
                         const BmpLayout& layout, ImageBlocks& blocks) {
  const Conversion decoded = decodeVsp256(file, size, layout, blocks);
  if (!decoded.rows) return decoded;
  std::optional<BmpImage> image =
      obtainBmpImage(BmpKind::Indexed8, size.width, size.height, layout, blocks.bmp);
  if (!image) return refusedAfterSizeLine(Refusal::OutOfMemory, decoded.report.size);
  placePictureRows(*decoded.rows, *image);
  return Conversion{decoded.report, image, {}};
}

// No WorkBuffer: the stream is decoded a block of byte columns at a time in a small
// scratch and packed straight into the BMP file image's rows, which it writes only as the
// stream proves to fill them.
Conversion convertVsp16(std::span<const std::uint8_t> file, const VspPlan& size,
                        const BmpLayout& layout, ImageBlocks& blocks) {
  const SizeLine sizeLine{ImageFormat::Vsp, size.width, size.height, 4};
  std::optional<BmpImage> image =
      obtainBmpImage(BmpKind::Indexed4, size.width, size.height, layout, blocks.bmp);
  if (!image) return refusedAfterSizeLine(Refusal::OutOfMemory, sizeLine);
  // The layout passed `largestBlock`, so the pixel area's size fits a size_t.
  const std::span<std::uint8_t> pixels = image->bytes.subspan(
      layout.pixelOffset, static_cast<std::size_t>(layout.fileSize - layout.pixelOffset));
  if (!decodeVsp16Pixels(file.subspan(stream16Offset), size.columns, size.height, pixels)) {
    return refused(Refusal::DataBroken);
  }
  std::span<std::uint8_t> colours = colourTableOf(*image);
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t from = palette16Offset + 3 * i;
    // Levels 0 to 15 become 0 to 255; larger level bytes keep the low 8 bits of the product.
    colours[4 * i] = static_cast<std::uint8_t>(file[from] * 17);         // B
    colours[4 * i + 1] = static_cast<std::uint8_t>(file[from + 2] * 17); // G
    colours[4 * i + 2] = static_cast<std::uint8_t>(file[from + 1] * 17); // R
  }
  return Conversion{{Refusal::None, true, sizeLine}, image, {}};
}

} // namespace

VspPlan planVsp(std::span<const std::uint8_t> file) {
  if (file.size() < headerSize) {
    VspPlan plan;
    plan.refusal = Refusal::DataBroken;
    return plan;
  }
  VspPlan plan = sizeOf(file);
  if (plan.refusal == Refusal::None) plan.layout = layoutOf(plan.kind, plan.width, plan.height);
  return plan;
}

std::uint64_t blockBytesOf(const VspPlan& plan) {
  if (plan.refusal != Refusal::None || !plan.layout) return 0;
  return plan.kind == BmpKind::Indexed8 ? workBytesOf(plan) : plan.layout->fileSize;
}

Conversion convertVsp(std::span<const std::uint8_t> file, const VspPlan& plan,
                      ImageBlocks& blocks) {
  if (plan.refusal != Refusal::None) return refused(plan.refusal);
  if (!plan.layout) {
    const std::int32_t bits = plan.kind == BmpKind::Indexed8 ? 8 : 4;
    return refusedAfterSizeLine(Refusal::OutOfMemory,
                                SizeLine{ImageFormat::Vsp, plan.width, plan.height, bits});
  }
  return plan.kind == BmpKind::Indexed8 ? convertVsp256(file, plan, *plan.layout, blocks)
                                        : convertVsp16(file, plan, *plan.layout, blocks);
}

Conversion convertVspToRows(std::span<const std::uint8_t> file, const VspPlan& plan,
                            ImageBlocks& blocks) {
  if (plan.refusal != Refusal::None || !plan.layout || plan.kind != BmpKind::Indexed8) {
    return convertVsp(file, plan, blocks);
  }
  return decodeVsp256(file, plan, *plan.layout, blocks);
}

Conversion convertVsp(std::span<const std::uint8_t> file, ImageBlocks& blocks) {
  return convertVsp(file, planVsp(file), blocks);
}

} // namespace quorvex
