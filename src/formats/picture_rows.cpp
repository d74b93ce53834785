#include "formats/picture_rows.h"

#include "formats/pixel_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvex {
namespace {

// Large enough that a 640-pixel picture takes a dozen writes, small enough to stay in the
// cache between its widening and the write that copies it out.
constexpr std::uint64_t widenChunk = 64u << 10;

// Rows a write call, as pieces of one gathering write.
constexpr std::size_t rowsAWrite = 256;

const std::uint8_t* workRow(const PictureRows& rows, std::int32_t y) {
  return rows.work.data() + static_cast<std::size_t>(y) * rows.workStride;
}

void writeRowsAsTheyLie(PictureRows& rows, const WritePieces& write) {
  // Both are at most the file's size, which passed `largestBlock`.
  const auto rowBytes = static_cast<std::size_t>(rows.layout.rowBytes);
  const auto stride = static_cast<std::size_t>(rows.layout.stride);
  std::array<std::span<const std::uint8_t>, rowsAWrite + 1> pieces;
  std::size_t count = 0;
  pieces[count++] = std::span<const std::uint8_t>(rows.head.bytes).first(rows.head.size);
  // A zero-wide picture has no row bytes, and maybe an empty WorkBuffer.
  for (std::int32_t y = rows.height - 1; stride > 0 && y >= 0; --y) {
    std::uint8_t* row = rows.work.data() + static_cast<std::size_t>(y) * rows.workStride;
    std::memset(row + rowBytes, 0, stride - rowBytes);
    pieces[count++] = std::span<const std::uint8_t>(row, stride);
    if (count == pieces.size()) {
      if (!write(std::span(pieces).first(count))) return;
      count = 0;
    }
  }
  if (count > 0) write(std::span(pieces).first(count));
}

void writeRowsWidened(PictureRows& rows, const WritePieces& write) {
  const Widen565 widen = pixelKernels().widen565;
  const auto rowBytes = static_cast<std::size_t>(rows.layout.rowBytes);
  const auto stride = static_cast<std::size_t>(rows.layout.stride);
  const std::span<const std::uint8_t> head =
      std::span<const std::uint8_t>(rows.head.bytes).first(rows.head.size);
  const std::size_t rowsAChunk = stride == 0 ? 0 : rows.chunk.size() / stride;
  std::int32_t y = rows.height - 1;
  bool headWritten = false;
  // The head goes with the first chunk; a picture without row bytes is its head alone.
  do {
    std::size_t made = 0;
    for (; rowsAChunk > 0 && y >= 0 && made < rowsAChunk; --y, ++made) {
      std::uint8_t* row = rows.chunk.data() + made * stride;
      widen(workRow(rows, y), rowBytes / 3, row);
      std::memset(row + rowBytes, 0, stride - rowBytes);
    }
    const std::span<const std::uint8_t> pieces[] = {
        headWritten ? std::span<const std::uint8_t>() : head,
        std::span<const std::uint8_t>(rows.chunk).first(made * stride)};
    if (!write(pieces)) return;
    headWritten = true;
  } while (rowsAChunk > 0 && y >= 0);
}

} // namespace

std::uint64_t widenChunkBytes(const BmpLayout& layout) {
  return std::max(widenChunk, layout.stride);
}

void placePictureRows(const PictureRows& rows, BmpImage& image) {
  std::memcpy(image.bytes.data(), rows.head.bytes.data(), rows.head.size);
  // A zero-wide image places no rows, however many its header claims.
  if (image.layout.rowBytes == 0) return;
  const Widen565 widen = pixelKernels().widen565;
  for (std::int32_t y = 0; y < rows.height; ++y) {
    const std::span<std::uint8_t> row = imageRowOf(image, y);
    if (rows.widen565) {
      widen(workRow(rows, y), row.size() / 3, row.data());
    } else {
      std::memcpy(row.data(), workRow(rows, y), row.size());
    }
  }
}

void writePictureRows(PictureRows& rows, const WritePieces& write) {
  if (rows.widen565) {
    writeRowsWidened(rows, write);
  } else {
    writeRowsAsTheyLie(rows, write);
  }
}

} // namespace quorvex
