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

#include <cstdint>
#include <optional>
#include <span>

namespace quorvex {

// What the header of one VSP file says, read once: the refusal of a file that is no VSP
// this program reads, or the variant's BMP kind (Indexed8 for 256 colours, Indexed4 for 16),
// the image's size and the layout of its BMP file.
struct VspPlan {
  Refusal refusal = Refusal::None; // a refusal that comes before any block is taken
  BmpKind kind = BmpKind::Indexed8;
  std::int32_t width = 0;          // pixels
  std::int32_t height = 0;         // rows
  std::int32_t columns = 0;        // byte columns of the 16-colour variant
  std::optional<BmpLayout> layout; // nothing for a negative or too large size
};

VspPlan planVsp(std::span<const std::uint8_t> file);

// The bytes of the blocks that converting the file on its way to a file takes
// (convertVspToRows: the WorkBuffer of the 256-colour variant, the BMP file image of the
// 16-colour one), as its header claims them; 0 when it would be refused first.
std::uint64_t blockBytesOf(const VspPlan& plan);

// Turns the bytes of one VSP file, whose plan this is, into a BMP file image in `blocks`:
// the 256-colour variant into an 8-bit file, the 16-colour planar variant into a 4-bit
// file. The BMP file image is obtained once the stream has decoded whole.
Conversion convertVsp(std::span<const std::uint8_t> file, const VspPlan& plan, ImageBlocks& blocks);

// convertVsp for a picture on its way to a file: the same refusals and report; the rows of a
// 256-colour picture stay in the WorkBuffer, for writePictureRows, while a 16-colour one,
// which has no WorkBuffer, gives its BMP file image.
Conversion convertVspToRows(std::span<const std::uint8_t> file, const VspPlan& plan,
                            ImageBlocks& blocks);

// planVsp, then convertVsp.
Conversion convertVsp(std::span<const std::uint8_t> file, ImageBlocks& blocks);

} // namespace quorvex
