#pragma once

// The references of the 16-colour VSP decoder: the plane stream (see formats/vsp_planes.h)
// decoded the plain way into four planes, and the planes merged into 4-bit pixels. Slow and
// simple on purpose; the program's decodeVsp16Pixels must give the bytes that these two
// give together.

#include <array>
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

// Packs one row of 8-pixel byte columns into 4-bit pixels: bit 7 - j of plane k's byte is
// bit k of pixel j's colour index, and each column becomes 4 bytes of `row`, the left pixel
// of each pair in the high nibble. Each plane row holds at least row.size() / 4 bytes; when
// one holds fewer, nothing is written.
void mergeVspRow(const std::array<std::span<const std::uint8_t>, 4>& planeRows,
                 std::span<std::uint8_t> row);

} // namespace quorvex
