#pragma once

// The stream of 16-colour VSP images: four bit planes, stored one byte column (8 pixels)
// at a time, and within a column one plane after the other (column 0 planes 0, 1, 2, 3,
// column 1 planes 0 to 3, ...). Each strip runs down the H rows of one plane in one
// column; every byte it writes goes to the output position o, which then steps one row
// down (o += W).
//
//   code      bytes  writes                                                    rows
//   08-FF     1      the code byte itself                                      1
//   00 n      2      n + 1 bytes from the column to the left (o - 1)           n + 1
//   01 n b    3      b, n + 1 times                                            n + 1
//   02 n a b  4      the pair a, b, n + 1 times, down the strip a, b, a, b     2(n + 1)
//   03 n      2      n + 1 bytes of plane 0, same row and column, XOR mask     n + 1
//   04 n      2      as 03, from plane 1                                       n + 1
//   05 n      2      as 03, from plane 2                                       n + 1
//   06        1      nothing; the invert mask becomes FF                       0
//   07 v      2      v (the escape for the values 00-07)                       1
//
// The invert mask is 00 at the start of the image. Only a plane copy (03-05) uses it, and
// only a plane copy sets it back to 00: it survives literals, fills, pairs, column copies
// and the ends of strips and columns. The stream has no end of its own: it ends when the
// last strip is complete. A run is not cut at the end of a strip; its remaining bytes go on
// down into the next plane's area (or past the fourth plane), and the next strip starts at
// its own position all the same.

#include <cstdint>
#include <span>

namespace quorvex {

// Decodes `stream` (the file's bytes from byte 58 to the file's end) into `work`, which
// the caller has zeroed: plane k, row y, column m at k * W * H + y * W + m. Never reads or
// writes outside either span: a copy from before the buffer, from the current or a later
// plane, or from past the buffer's end reads 0, and a write past the buffer's end is cut.
// True when the stream held every strip; false when it ran out.
bool decodeVspPlanes(std::span<const std::uint8_t> stream, std::int32_t columns, std::int32_t rows,
                     std::span<std::uint8_t> work);

} // namespace quorvex
