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

// Decodes `stream` straight into the pixel area of a 4-bit BMP: `rows` rows of exactly
// 4 * columns bytes (a 16-colour row of whole byte columns has no padding), stored bottom-up
// (image row y, y = 0 the top, at byte (rows - 1 - y) * 4 * columns), each byte column's
// eight pixels as four bytes, the left pixel of each pair in the high nibble and bit k of a
// pixel's index from plane k. The bytes are the ones that the plain plane decoder gives on a
// zeroed WorkBuffer of (rows + 1) * columns * 4 bytes, packed row by row (the tests' reference,
// decodeVspPlanes and mergeVspRow, does just that): runs
// past a strip's end, reads of bytes never written and plane copies from the current or a
// later plane all come out the same. `pixels` needs no zeros and is written only inside
// its first rows * 4 * columns bytes.
//
// True when the stream held every strip; false when it ran out, or when `pixels` is smaller
// than the image (then nothing is decoded); after false the pixel bytes may hold anything.
// With no columns or no rows: true, nothing read or written.
//
// Memory: 36 KiB of stack whatever the size, nothing else: a 32 KiB scratch and 3 KiB of
// buffers for the packing. Images of up to 4096 rows are decoded in the scratch a block of
// byte columns at a time: up to 8 columns, each of 4 * rows bytes, beside the last column
// of the block before (8 columns up to 910 rows, 7 at 1000, 1 from 2731 to 4096 rows), so
// that a block and the rows it packs stay in the processor's nearest cache.
// Taller images are decoded in place in the pixel area, a column at a time, which is
// slower but needs no more memory.
bool decodeVsp16Pixels(std::span<const std::uint8_t> stream, std::int32_t columns,
                       std::int32_t rows, std::span<std::uint8_t> pixels);

} // namespace quorvex
