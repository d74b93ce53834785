#include "bitmap/bmp_image.h"

#include "files/le_bytes.h"
#include "files/names.h"

#include <cstdint>
#include <cstring>

namespace quorvex {
namespace {

struct KindTraits {
  std::uint16_t bitsPerPixel;
  std::uint32_t compression; // 0 BI_RGB, 3 BI_BITFIELDS
  std::uint32_t pixelOffset; // 54 plus the colour table or masks
};

KindTraits traitsOf(BmpKind kind) {
  switch (kind) {
  case BmpKind::Indexed8: return {8, 0, 54 + 256 * 4};
  case BmpKind::Bgr24: return {24, 0, 54};
  case BmpKind::Rgb565: return {16, 3, 54 + 3 * 4};
  case BmpKind::Indexed4: return {4, 0, 54 + 16 * 4};
  }
  return {0, 0, 0};
}

std::uint64_t rowBytesOf(BmpKind kind, std::uint64_t width) {
  switch (kind) {
  case BmpKind::Indexed8: return width;
  case BmpKind::Bgr24: return 3 * width;
  case BmpKind::Rgb565: return 2 * width;
  case BmpKind::Indexed4: return width / 2; // two pixels a byte, four bytes a byte column
  }
  return 0;
}

} // namespace

std::optional<BmpLayout> layoutOf(BmpKind kind, std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) return std::nullopt;
  if (kind == BmpKind::Indexed4 && width % 8 != 0) return std::nullopt;
  BmpLayout layout;
  layout.pixelOffset = traitsOf(kind).pixelOffset;
  layout.rowBytes = rowBytesOf(kind, static_cast<std::uint64_t>(width));
  layout.stride = rowStride(layout.rowBytes);
  // Both factors are below 2^33, so the product cannot wrap.
  layout.fileSize = layout.pixelOffset + layout.stride * static_cast<std::uint64_t>(height);
  if (layout.fileSize > largestBlock) return std::nullopt;
  return layout;
}

namespace {

// The head of the file into `file`, which holds at least the layout's pixelOffset bytes.
void writeHead(BmpKind kind, std::int32_t width, std::int32_t height, const BmpLayout& layout,
               std::span<std::uint8_t> file) {
  const KindTraits traits = traitsOf(kind);
  // The headers and the colour table or masks; the colour entries' fourth bytes stay 0.
  std::memset(file.data(), 0, layout.pixelOffset);
  file[0] = 'B';
  file[1] = 'M';
  writeU32le(file, 2, static_cast<std::uint32_t>(layout.fileSize));
  writeU32le(file, 10, traits.pixelOffset);
  writeU32le(file, 14, 40);
  writeU32le(file, 18, static_cast<std::uint32_t>(width));
  writeU32le(file, 22, static_cast<std::uint32_t>(height));
  writeU16le(file, 26, 1);
  writeU16le(file, 28, traits.bitsPerPixel);
  writeU32le(file, 30, traits.compression);
  if (kind == BmpKind::Rgb565) {
    writeU32le(file, 54, 0xF800); // R
    writeU32le(file, 58, 0x07E0); // G
    writeU32le(file, 62, 0x001F); // B
  }
}

void writeColours(std::span<std::uint8_t> colours, std::span<const std::uint8_t> palette) {
  for (std::size_t i = 0; 4 * i < colours.size(); ++i) {
    colours[4 * i] = palette[3 * i + 2];
    colours[4 * i + 1] = palette[3 * i + 1];
    colours[4 * i + 2] = palette[3 * i];
  }
}

std::span<std::uint8_t> colourTableIn(std::span<std::uint8_t> file, std::uint32_t pixelOffset) {
  if (pixelOffset != 54 + 256 * 4 && pixelOffset != 54 + 16 * 4) return {};
  return file.subspan(54, pixelOffset - 54);
}

} // namespace

BmpHead bmpHeadOf(BmpKind kind, std::int32_t width, std::int32_t height, const BmpLayout& layout) {
  BmpHead head;
  head.size = layout.pixelOffset;
  writeHead(kind, width, height, layout, head.bytes);
  return head;
}

void writeRgbColourTable(BmpHead& head, std::span<const std::uint8_t> palette) {
  writeColours(
      colourTableIn(std::span(head.bytes).first(head.size), static_cast<std::uint32_t>(head.size)),
      palette);
}

std::optional<BmpImage> obtainBmpImage(BmpKind kind, std::int32_t width, std::int32_t height,
                                       const BmpLayout& layout, Block& block) {
  // The file image begins where its pixel rows start on a 64-byte boundary: the decoders
  // store whole vectors of a row, and a store that crosses a cache line costs two lines, each
  // of which the stores beside it take again later.
  constexpr std::uint64_t rowAlignment = 64;
  const std::optional<std::span<std::uint8_t>> bytes =
      takeBlock(block, layout.fileSize + rowAlignment - 1);
  if (!bytes) return std::nullopt;
  const std::uint64_t past =
      (reinterpret_cast<std::uintptr_t>(bytes->data()) + layout.pixelOffset) % rowAlignment;
  const std::size_t skip = static_cast<std::size_t>((rowAlignment - past) % rowAlignment);
  BmpImage image{bytes->subspan(skip, static_cast<std::size_t>(layout.fileSize)), layout, height};
  writeHead(kind, width, height, layout, image.bytes);
  // The padding after each row's pixels; the pixels themselves are all placed.
  const std::size_t padding = static_cast<std::size_t>(layout.stride - layout.rowBytes);
  if (padding > 0) {
    std::uint8_t* row = image.bytes.data() + layout.pixelOffset + layout.rowBytes;
    for (std::int32_t y = 0; y < height; ++y, row += layout.stride)
      std::memset(row, 0, padding);
  }
  return image;
}

std::span<std::uint8_t> colourTableOf(BmpImage& image) {
  return colourTableIn(image.bytes, image.layout.pixelOffset);
}

void writeRgbColourTable(BmpImage& image, std::span<const std::uint8_t> palette) {
  writeColours(colourTableOf(image), palette);
}

std::span<std::uint8_t> imageRowOf(BmpImage& image, std::int32_t y) {
  const std::uint64_t fileRow = static_cast<std::uint64_t>(image.height - 1 - y);
  // The row lies inside the image's own block, so its place fits the address space.
  return image.bytes.subspan(
      static_cast<std::size_t>(image.layout.pixelOffset + fileRow * image.layout.stride),
      static_cast<std::size_t>(image.layout.rowBytes));
}

std::optional<std::span<std::uint8_t>> obtainWorkBuffer(std::uint64_t size, Block& block) {
  if (size > largestBlock) return std::nullopt;
  return takeBlock(block, size);
}

std::span<const std::uint8_t> bmpFileOf(const BmpImage& image) {
  return std::span<const std::uint8_t>(image.bytes).first(readU32le(image.bytes, 2));
}

std::string bmpNameOf(std::string_view name) {
  std::string bmpName(name);
  replaceExtension(bmpName, ".BMP");
  return bmpName;
}

} // namespace quorvex
