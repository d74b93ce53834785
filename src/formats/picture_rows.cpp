#include "formats/picture_rows.h"

#include "formats/pixel_kernels.h"

#include <array>
#include <cstring>

namespace quorvex {
namespace {

// The file bytes of one write of widened rows, a whole number of pages, so that every
// write begins on a page of its own and the page cache takes it in large pieces; small
// enough that a job holds little beside its WorkBuffer.
constexpr std::uint64_t widenChunk = 256u << 10;

// Rows a write call, as pieces of one gathering write: a picture of up to this many rows is
// written in one call.
constexpr std::size_t rowsAWrite = 1023;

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
  // The chunk holds a write and a row beside: rows are widened where the last one ended,
  // whole writes go out, and what passes them moves to the front for the next.
  const auto step = static_cast<std::size_t>(widenChunk);
  std::uint8_t* chunk = rows.chunk.data();
  std::memcpy(chunk, rows.head.bytes.data(), rows.head.size);
  std::size_t filled = rows.head.size;
  for (std::int32_t y = rows.height - 1; stride > 0 && y >= 0; --y) {
    widen(workRow(rows, y), rowBytes / 3, chunk + filled);
    std::memset(chunk + filled + rowBytes, 0, stride - rowBytes);
    filled += stride;
    if (filled >= step) {
      const std::size_t whole = filled - filled % step;
      const std::span<const std::uint8_t> pieces[] = {std::span<const std::uint8_t>(chunk, whole)};
      if (!write(pieces)) return;
      std::memmove(chunk, chunk + whole, filled - whole);
      filled -= whole;
    }
  }
  const std::span<const std::uint8_t> pieces[] = {std::span<const std::uint8_t>(chunk, filled)};
  if (filled > 0) write(pieces);
}

} // namespace

std::uint64_t widenChunkBytes(const BmpLayout& layout) { return widenChunk + layout.stride; }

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
