#pragma once

// Game-like pictures for the realistic speed set, one kind for each kind of picture the
// formats hold, to be compressed by the greedy encoders (tests/support/greedy_encoders.h):
//
//   photo16       photographic 16-bit: smooth gradients with soft noise, and flat panels
//                 with borders, as a user interface lays over a photograph
//   art8          dithered 8-bit art: ordered-dither shading between palette ramps, figures
//                 with dark outlines and flat highlights
//   background8   256-colour backgrounds: a sky of dithered bands, hills, clouds, a patch
//                 of foliage
//   screen16      flat-colour 16-colour screens: panels with borders, and lines of text
//                 (glyph-like bit patterns in byte columns)
//
// The same seed gives the same picture.

#include <cstdint>
#include <vector>

namespace quorvex::bench {

std::vector<std::uint16_t> photo16(std::int32_t width, std::int32_t height, std::uint64_t seed);
std::vector<std::uint8_t> art8(std::int32_t width, std::int32_t height, std::uint64_t seed);
std::vector<std::uint8_t> background8(std::int32_t width, std::int32_t height, std::uint64_t seed);
// Colour indices 0 to 15, one byte a pixel.
std::vector<std::uint8_t> screen16(std::int32_t width, std::int32_t height, std::uint64_t seed);

// A 256-colour VSP file around an 8-bit stream: edges 0, 0, width - 1, height - 1, the
// palette (768 bytes R, G, B) at byte 32, the stream from byte 800.
std::vector<std::uint8_t> vsp256FileOf(const std::vector<std::uint8_t>& stream, std::int32_t width,
                                       std::int32_t height,
                                       const std::vector<std::uint8_t>& palette);

// A 16-colour VSP file around a plane stream: edges 0, 0, columns, rows, palette levels
// (48 bytes B, R, G) at byte 10, the stream from byte 58.
std::vector<std::uint8_t> vsp16FileOf(const std::vector<std::uint8_t>& stream, std::int32_t columns,
                                      std::int32_t rows, const std::vector<std::uint8_t>& levels);

// A palette of smooth ramps (768 bytes, R, G, B), as such pictures use: 8 ramps of 32.
std::vector<std::uint8_t> rampPalette(std::uint64_t seed);

} // namespace quorvex::bench
