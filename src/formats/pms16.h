#pragma once

// The 16-bit stream of 16-bit PMS images: RGB565 pixels, two bytes each, low byte first,
// written top row first into a WorkBuffer of (height + 1) rows of `stride` bytes.
//
//   code                bytes    writes                                        pixels
//   00-F7 h             2        the pixel (code, h)                           1
//   F8 lo hi            3        the pixel (lo, hi) (the escape for lo F8-FF)  1
//   F9 n g b0 .. bn     n + 4    n + 1 packed pixels, from g and each own b    n + 1
//   FA                  1        the pixel at o - stride + 2 (above, right)    1
//   FB                  1        the pixel at o - stride - 2 (above, left)     1
//   FC n a0 a1 b0 b1    6        the pixel pair a, b, n + 2 times              2(n + 2)
//   FD n lo hi          4        the pixel (lo, hi), n + 3 times               n + 3
//   FE n                2        n + 2 pixels from two rows up (o - 2*stride)  n + 2
//   FF n                2        n + 2 pixels from the row above (o - stride)  n + 2
//
// A pixel is written low byte first. The packed pixel of F9 takes the top bits of each
// component from the shared byte g and the low bits from its own byte b:
//   R = g7-5 b7-6,  G = g4-3 b5-2,  B = g2-0 b1-0.
// The counts differ from the 8-bit stream's (there 3 and 4 are added, here 1, 2 and 3).
// FA and FB work on byte positions, not on columns: at the ends of a row they reach into
// the row itself, the row two above, or the padding after a row.
// The stream has no end of its own: it ends when the last row is complete. A run is not
// cut at the end of a row; the next row starts where the run ended plus the row's padding.
// Copies go byte by byte upwards, so a copy longer than its distance repeats what it wrote.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvex {

// Decodes `stream` (the file's bytes from the stream's start to the file's end) into
// `work`, whose bytes need not be set: every byte that a copy or the placing of a decoded
// row can read is written or zeroed (the padding after each row). Never reads outside
// either span: a copy from before the buffer reads 0, and a run past the buffer's end is
// cut there. True when the stream
// held the whole image, and also when a run reached the buffer's end, since every row still
// to come would start past it; false when the stream ran out first. `work` holds at least height *
// stride bytes and `stride` is at least the row's 2 * width bytes.
bool decodePms16(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work);

} // namespace quorvex
