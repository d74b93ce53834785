#pragma once

// A decoded picture whose rows are still where the decoder left them, top row first, in its
// WorkBuffer. Its BMP file is the head and those rows: placed in a BMP file image, or given
// to a file piece by piece without one, so that a conversion on its way to a file holds no
// second copy of the picture.

#include "bitmap/bmp_image.h"
#include "files/whole_file.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvex {

struct PictureRows {
  BmpHead head; // with its colour table filled
  BmpLayout layout;
  std::int32_t height = 0;
  std::span<std::uint8_t> work; // the WorkBuffer, its rows `workStride` bytes apart
  std::size_t workStride = 0;
  // RGB565 pixels that the file holds as B, G, R bytes; otherwise the rows are the file's
  // own, `layout.stride` bytes apart.
  bool widen565 = false;
  // Where widened rows are made on their way to a file: widenChunkBytes of the layout.
  std::span<std::uint8_t> chunk;
};

// The bytes of the chunk that widened rows of the layout are written through: a few hundred
// KiB and one row.
std::uint64_t widenChunkBytes(const BmpLayout& layout);

// Places the rows in a BMP file image of the same layout, whose head and padding are
// written.
void placePictureRows(const PictureRows& rows, BmpImage& image);

// Gives the BMP file to `write`: the head, then the rows bottom up, each with its padding of
// zeros, as the BMP file image holds them. Rows that are the file's own go as they lie, their
// padding in the WorkBuffer set to 0 first; widened rows are made in the chunk and written
// a chunk at a time. Stops at the first write that fails.
void writePictureRows(PictureRows& rows, const WritePieces& write);

} // namespace quorvex
