#pragma once

// VSP images come in two variants, told apart by the header word at byte 8:
//
//   offset  size  field
//   0       2     x0, left edge
//   2       2     y0, top edge
//   4       2     x1, right edge
//   6       2     y1, bottom edge
//   8       2     variant: 1 the 256-colour variant, any other value the 16-colour variant
//
//   256-colour: x in pixels, both edges included (x1 - x0 + 1 by y1 - y0 + 1), edges up to
//               639; palette of 256 entries R, G, B at bytes 32 to 799; the 8-bit run-length
//               stream from byte 800.
//   16-colour:  x in byte columns of 8 pixels, the plain difference (x1 - x0 columns by
//               y1 - y0 rows), edges up to 80; palette of 16 entries of levels 0 to 15 in the
//               order B, R, G at bytes 10 to 57; the plane stream from byte 58.

#include "formats/conversion.h"

#include <array>
#include <cstdint>
#include <span>

namespace quorvex {

// Turns the bytes of one VSP file into a BMP file image in `blocks`: the 256-colour variant
// into an 8-bit file, the 16-colour planar variant into a 4-bit file. The BMP file image is
// obtained once the stream has decoded whole.
Conversion convertVsp(std::span<const std::uint8_t> file, ImageBlocks& blocks);

// The bytes of the blocks that converting the file would take, as its header claims them;
// 0 when it would be refused first.
std::uint64_t vspBlockBytes(std::span<const std::uint8_t> file);

// Packs one row of 8-pixel byte columns into 4-bit pixels: bit 7 - j of plane k's byte is
// bit k of pixel j's colour index, and each column becomes 4 bytes of `row`, the left pixel
// of each pair in the high nibble. Each plane row holds at least row.size() / 4 bytes; when
// one holds fewer, nothing is written.
void mergeVspRow(const std::array<std::span<const std::uint8_t>, 4>& planeRows,
                 std::span<std::uint8_t> row);

} // namespace quorvex
