#pragma once

#include "formats/conversion.h"

#include <cstdint>
#include <span>

namespace quorvex {

// Turns the bytes of one PMS file into a BMP file image in `blocks`: 8-bit images keep
// their palette, 16-bit images become 24-bit files, or 16-bit bit-field files when
// `widen16` is off. The image's blocks are taken only as the stream proves to fill them:
// the WorkBuffer's bytes are touched only where the stream writes, and the BMP file image
// is obtained once the stream has decoded whole.
Conversion convertPms(std::span<const std::uint8_t> file, bool widen16, ImageBlocks& blocks);

// The bytes of the blocks that converting the file would take (its WorkBuffer and BMP file
// image), as its header claims them; 0 when it would be refused first.
std::uint64_t pmsBlockBytes(std::span<const std::uint8_t> file, bool widen16);

} // namespace quorvex
