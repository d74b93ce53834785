#pragma once

// The reference of the 8-bit run-length stream (see formats/runs8.h): the table of codes
// applied one byte at a time, slow and simple on purpose. decodeRuns8, whose fast paths
// store many bytes at once, must give the bytes this gives.

#include <cstdint>
#include <span>

namespace quorvex {

struct Runs8Reference {
  bool complete = false; // the stream held every row
  bool cut = false;      // some byte fell past the end of the buffer
};

// Decodes `stream` into `work` with rows of `width` bytes every `stride` bytes, writing only
// the bytes the codes give and the padding after each row (as 0). A copy from before the
// buffer reads 0; a byte past its end is dropped.
Runs8Reference decodeRuns8Reference(std::span<const std::uint8_t> stream, std::int64_t width,
                                    std::int64_t height, std::int64_t stride,
                                    std::span<std::uint8_t> work);

} // namespace quorvex
