#pragma once

// The stream of 16-colour VSP images: four bit planes, stored one byte column (8 pixels)
// at a time, and within a column one plane after the other, each strip running down H rows.
// (The table of codes stands in the source beside the decoder's loop.)

#include <cstdint>
#include <span>

namespace quorvex {

// Decodes `stream` (the file's bytes from byte 58 to the file's end) into `work`, which
// the caller has zeroed: plane k, row y, column m at k * W * H + y * W + m. Never reads or
// writes outside either span. True when the stream held every strip; false when it ran out.
bool decodeVspPlanes(std::span<const std::uint8_t> stream, std::int32_t columns, std::int32_t rows,
                     std::span<std::uint8_t> work);

} // namespace quorvex
