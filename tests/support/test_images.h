#pragma once

// Pseudo-random test images with the structure real pictures have (flat areas, patterns,
// rows that repeat rows above, shifted rows, smooth shades) mixed with noise, so that the
// encoders reach for every code. The same seed gives the same image.

#include <cstdint>
#include <vector>

namespace quorvex::testkit {

// Bytes, uniformly random.
std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed);

// 8-bit palette indices, width * height of them, row by row from the top. The noise leans
// towards the values F8 to FF, which need the escape.
std::vector<std::uint8_t> structuredImage8(int width, int height, std::uint32_t seed);

// RGB565 pixels, width * height of them, row by row from the top.
std::vector<std::uint16_t> structuredImage16(int width, int height, std::uint32_t seed);

} // namespace quorvex::testkit
