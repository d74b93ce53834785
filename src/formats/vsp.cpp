#include "formats/vsp.h"

#include "files/le_bytes.h"
#include "formats/runs8.h"
#include "formats/vsp_planes.h"

#include <cstring>

namespace quorvex {
namespace {

constexpr std::size_t headerSize = 10;
constexpr std::size_t palette256Offset = 32;
constexpr std::size_t stream256Offset = 800;
constexpr std::size_t palette16Offset = 10;
constexpr std::size_t stream16Offset = 58;

// The nibble tables: for each plane, a nibble's four pixels (bit 3 is pixel 0, bit 0 is
// pixel 3) at their places in two output bytes read as a little-endian pair (pixel 0 at
// bits 4-7, pixel 1 at bits 0-3, pixel 2 at bits 12-15, pixel 3 at bits 8-11), each pixel's
// bit moved to the plane's bit of the colour index. The four planes' entries never share a
// bit, so adding them packs the pixels.
using NibbleTables = std::array<std::array<std::uint16_t, 16>, 4>;

constexpr NibbleTables buildNibbleTables() {
  constexpr unsigned pixelShift[4] = {4, 0, 12, 8};
  NibbleTables tables{};
  for (unsigned plane = 0; plane < 4; ++plane) {
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
      unsigned entry = 0;
      for (unsigned pixel = 0; pixel < 4; ++pixel) {
        const unsigned bit = (nibble >> (3 - pixel)) & 1;
        entry |= (bit << plane) << pixelShift[pixel];
      }
      tables[plane][nibble] = static_cast<std::uint16_t>(entry);
    }
  }
  return tables;
}

constexpr NibbleTables nibbleTables = buildNibbleTables();
static_assert(nibbleTables[0][1] == 0x0100 && nibbleTables[0][2] == 0x1000 &&
              nibbleTables[0][4] == 0x0001 && nibbleTables[0][8] == 0x0010 &&
              nibbleTables[0][15] == 0x1111 && nibbleTables[3][15] == 0x8888);

// A plane byte's two nibbles looked up at once: the high nibble's pair makes the column's
// first two output bytes, the low nibble's the last two, read as a little-endian word. One
// lookup a plane byte, where the nibble tables take two.
using MergeTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr MergeTables buildMergeTables() {
  MergeTables tables{};
  for (std::size_t plane = 0; plane < 4; ++plane) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      tables[plane][byte] = static_cast<std::uint32_t>(nibbleTables[plane][byte >> 4]) |
                            static_cast<std::uint32_t>(nibbleTables[plane][byte & 15]) << 16;
    }
  }
  return tables;
}

constexpr MergeTables mergeTables = buildMergeTables();
static_assert(mergeTables[0][0x80] == 0x00000010 && mergeTables[0][0x01] == 0x01000000 &&
              mergeTables[0][0xFF] == 0x11111111 && mergeTables[3][0xFF] == 0x88888888);

struct VspEdges {
  std::int32_t x0, y0, x1, y1;
};

VspEdges edgesOf(std::span<const std::uint8_t> file) {
  return {readU16le(file, 0), readU16le(file, 2), readU16le(file, 4), readU16le(file, 6)};
}

bool is256Colour(std::span<const std::uint8_t> file) { return readU16le(file, 8) == 1; }

// The edges are unsigned, so the sizes lie between -65535 and 65536; the layout refuses a
// negative one.
struct VspSize {
  BmpKind kind;
  std::int32_t width;   // pixels
  std::int32_t height;  // rows
  std::int32_t columns; // byte columns of the 16-colour variant
};

// The size the header gives, or the refusal of edges past what the variant takes. The
// 256-colour variant counts both edges in pixels; the 16-colour one takes the plain
// difference, in byte columns of 8 pixels.
std::optional<VspSize> sizeOf(std::span<const std::uint8_t> file, Refusal& refusal) {
  const VspEdges e = edgesOf(file);
  if (is256Colour(file)) {
    if (e.x0 >= 640 || e.x1 >= 640) {
      refusal = Refusal::NotVsp;
      return std::nullopt;
    }
    if (file.size() < stream256Offset) {
      refusal = Refusal::DataBroken;
      return std::nullopt;
    }
    return VspSize{BmpKind::Vsp256, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1, 0};
  }
  if (e.x0 > 80 || e.x1 > 80) {
    refusal = Refusal::NotVsp;
    return std::nullopt;
  }
  if (file.size() < stream16Offset) {
    refusal = Refusal::DataBroken;
    return std::nullopt;
  }
  return VspSize{BmpKind::Vsp16, 8 * (e.x1 - e.x0), e.y1 - e.y0, e.x1 - e.x0};
}

// The WorkBuffer of the 256-colour variant: one row more than the image needs. The height
// is at least 0 once the layout has taken it.
std::uint64_t workBytesOf(const VspSize& size) {
  return (static_cast<std::uint64_t>(size.height) + 1) *
         rowStride(static_cast<std::uint64_t>(size.width));
}

Conversion convertVsp256(std::span<const std::uint8_t> file, const VspSize& size,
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
  std::optional<BmpImage> image =
      obtainBmpImage(BmpKind::Vsp256, size.width, size.height, layout, blocks.bmp);
  if (!image) return refusedAfterSizeLine(Refusal::OutOfMemory, sizeLine);
  writeRgbColourTable(*image, file.subspan(palette256Offset, 256 * 3));
  const std::size_t rowBytes = static_cast<std::size_t>(size.width);
  // A zero-wide image has an empty WorkBuffer, whose data pointer memcpy may not take.
  for (std::int32_t y = 0; rowBytes > 0 && y < size.height; ++y) {
    const std::size_t from = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    std::memcpy(imageRowOf(*image, y).data(), work->data() + from, rowBytes);
  }
  return Conversion{{Refusal::None, true, sizeLine}, image};
}

// No WorkBuffer: the stream is decoded a block of byte columns at a time in a small
// scratch and packed straight into the BMP file image's rows, which it writes only as the
// stream proves to fill them.
Conversion convertVsp16(std::span<const std::uint8_t> file, const VspSize& size,
                        const BmpLayout& layout, ImageBlocks& blocks) {
  const SizeLine sizeLine{ImageFormat::Vsp, size.width, size.height, 4};
  std::optional<BmpImage> image =
      obtainBmpImage(BmpKind::Vsp16, size.width, size.height, layout, blocks.bmp);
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
  return Conversion{{Refusal::None, true, sizeLine}, image};
}

} // namespace

void mergeVspRow(const std::array<std::span<const std::uint8_t>, 4>& planeRows,
                 std::span<std::uint8_t> row) {
  const std::size_t columns = row.size() / 4;
  for (const std::span<const std::uint8_t>& planeRow : planeRows) {
    if (planeRow.size() < columns) return;
  }
  const std::uint8_t* p0 = planeRows[0].data();
  const std::uint8_t* p1 = planeRows[1].data();
  const std::uint8_t* p2 = planeRows[2].data();
  const std::uint8_t* p3 = planeRows[3].data();
  std::uint8_t* out = row.data();
  const auto& t0 = mergeTables[0];
  const auto& t1 = mergeTables[1];
  const auto& t2 = mergeTables[2];
  const auto& t3 = mergeTables[3];
  for (std::size_t m = 0; m < columns; ++m) {
    const std::uint32_t packed = t0[p0[m]] | t1[p1[m]] | t2[p2[m]] | t3[p3[m]];
    // One 4-byte store a column: byte-wise stores let the compiler vectorise the loop into
    // emulated gathers that run at a third of the speed.
    const std::uint8_t pixels[4] = {
        static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
        static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24)};
    std::memcpy(out + 4 * m, pixels, 4);
  }
}

std::uint64_t vspBlockBytes(std::span<const std::uint8_t> file) {
  if (file.size() < headerSize) return 0;
  Refusal refusal = Refusal::None;
  const std::optional<VspSize> size = sizeOf(file, refusal);
  if (!size) return 0;
  const std::optional<BmpLayout> layout = layoutOf(size->kind, size->width, size->height);
  if (!layout) return 0;
  return size->kind == BmpKind::Vsp256 ? layout->fileSize + workBytesOf(*size) : layout->fileSize;
}

Conversion convertVsp(std::span<const std::uint8_t> file, ImageBlocks& blocks) {
  if (file.size() < headerSize) return refused(Refusal::DataBroken);
  Refusal refusal = Refusal::None;
  const std::optional<VspSize> size = sizeOf(file, refusal);
  if (!size) return refused(refusal);
  const std::optional<BmpLayout> layout = layoutOf(size->kind, size->width, size->height);
  if (!layout) {
    const std::int32_t bits = size->kind == BmpKind::Vsp256 ? 8 : 4;
    return refusedAfterSizeLine(Refusal::OutOfMemory,
                                SizeLine{ImageFormat::Vsp, size->width, size->height, bits});
  }
  return size->kind == BmpKind::Vsp256 ? convertVsp256(file, *size, *layout, blocks)
                                       : convertVsp16(file, *size, *layout, blocks);
}

} // namespace quorvex
