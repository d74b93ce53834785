#pragma once

// The 8-bit run-length stream of 8-bit PMS and 256-colour VSP images: one byte a pixel,
// written top row first into a WorkBuffer of (height + 1) rows of `stride` bytes.
//
//   code            bytes  writes                                          pixels
//   00-F7, F9-FB    1      the code byte itself                            1
//   F8 v            2      v (the escape for the values F8-FF)             1
//   FC n a b        4      the pair a, b, n + 3 times                      2(n + 3)
//   FD n a          3      a, n + 4 times                                  n + 4
//   FE n            2      n + 3 bytes from two rows up (o - 2 * stride)   n + 3
//   FF n            2      n + 3 bytes from the row above (o - stride)     n + 3
//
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
// stride bytes and `stride` is at least the row's width.
bool decodeRuns8(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work);

} // namespace quorvex
