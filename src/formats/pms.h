#pragma once

#include "formats/conversion.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quorvex {

// What the header of one PMS file says, read once: the refusal of a file that is no PMS
// this program reads, or the size and places of the image, the kind of BMP file it
// becomes and the blocks that converting it takes.
struct PmsPlan {
  Refusal refusal = Refusal::None; // a refusal that comes before any block is taken
  std::uint16_t depth = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t streamOffset = 0;
  std::uint64_t paletteOffset = 0;
  BmpKind kind = BmpKind::Indexed8;
  std::optional<BmpLayout> layout;         // nothing for a negative or too large size
  std::optional<std::uint64_t> workStride; // nothing for a negative size
};

// Reads the header; 16-bit images become Bgr24 files, or Rgb565 ones when `widen16` is off.
PmsPlan planPms(std::span<const std::uint8_t> file, bool widen16);

// The bytes of the blocks that converting the file on its way to a file takes
// (convertPmsToRows: its WorkBuffer, and the chunk that widened rows are made in), as its
// header claims them; 0 when it would be refused first.
std::uint64_t blockBytesOf(const PmsPlan& plan);

// Turns the bytes of one PMS file, whose plan this is, into a BMP file image in `blocks`:
// 8-bit images keep their palette, 16-bit images become 24-bit files, or 16-bit bit-field
// files. The image's blocks are taken only as the stream proves to fill them: the
// WorkBuffer's bytes are touched only where the stream writes, and the BMP file image is
// obtained once the stream has decoded whole.
Conversion convertPms(std::span<const std::uint8_t> file, const PmsPlan& plan, ImageBlocks& blocks);

// convertPms for a picture on its way to a file: the same refusals and report, but no BMP
// file image; the picture's rows stay in the WorkBuffer, for writePictureRows, and for
// widened rows a chunk is taken in `blocks.bmp`.
Conversion convertPmsToRows(std::span<const std::uint8_t> file, const PmsPlan& plan,
                            ImageBlocks& blocks);

// planPms, then convertPms.
Conversion convertPms(std::span<const std::uint8_t> file, bool widen16, ImageBlocks& blocks);

} // namespace quorvex
