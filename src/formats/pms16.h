#pragma once

// The 16-bit stream of 16-bit PMS images: RGB565 pixels, two bytes each, low byte first,
// written top row first into a WorkBuffer of (height + 1) rows of `stride` bytes.
// (The table of codes stands in the source beside the decoder's loop.)

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvex {

// Decodes `stream` (the file's bytes from the stream's start to the file's end) into
// `work`, which the caller has zeroed. Never reads outside either span: a copy from before
// the buffer reads 0, and a run past the buffer's end is cut there. True when the stream
// held the whole image; false when it ran out first.
bool decodePms16(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work);

} // namespace quorvex
