#pragma once

// Test-side encoders that compress the way a real compressor might: at each position the
// code that covers the most output bytes, ties going to the code of fewer stream bytes.
// They make the game-like pictures of the benchmarks; the encoders of pms_encoder.h and
// vsp_encoder.h, which weigh the bytes each code saves, stay the tests' own.
//
// Like those encoders, no run passes the end of a row (or of a strip), and the diagonal
// copies of the 16-bit stream read only pixels of the image, so the streams decode the
// same for any stride.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvex::testkit {

// Output bytes each code wrote, by code byte: literal pixels count under 0x00 in the PMS
// streams and under 0x08 in the plane stream (whose 0x00 is the column copy); in the plane
// stream the output is counted in plane bytes.
using CodeCoverage = std::array<std::uint64_t, 256>;

// The 8-bit run-length stream of `width` x `height` pixels, rows from the top.
std::vector<std::uint8_t> greedyRuns8(std::span<const std::uint8_t> pixels, int width, int height,
                                      CodeCoverage* coverage = nullptr);

// The 16-bit PMS stream of `width` x `height` RGB565 pixels, rows from the top.
std::vector<std::uint8_t> greedyPms16(std::span<const std::uint16_t> pixels, int width, int height,
                                      CodeCoverage* coverage = nullptr);

// The 16-colour plane stream of four planes laid out as the plane decoder writes them
// (plane k, row y, column m at k * columns * rows + y * columns + m).
std::vector<std::uint8_t> greedyVspPlanes(std::span<const std::uint8_t> planes, int columns,
                                          int rows, CodeCoverage* coverage = nullptr);

} // namespace quorvex::testkit
