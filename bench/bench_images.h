#pragma once

// Generated image content for the benchmarks. The micro-benchmarks take three extremes,
// each aimed at one family of codes once the test-side encoders have compressed it, and
// one picture for comparison:
//
//   run-heavy      long fills and two-value pattern fills, every row unlike the two above
//   copy-heavy     rows copied from the row above or two rows up, a few pixels changed
//   literal-heavy  noise
//   picture        a picture of the end-to-end set
//
// The end-to-end archive set takes realistic pictures: flat areas, gradients, dithered
// areas, shaded figures and a patch of noise, placed differently in every picture.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvex::bench {

enum class Content { RunHeavy, CopyHeavy, LiteralHeavy, Picture };

const char* contentName(Content content);
// The content of that name ("runs", "copies", "literals", "picture"), if any.
std::optional<Content> contentNamed(std::string_view name);

// `size` bytes of `holder` that start on a 64-byte boundary, where the converter places a
// BMP's pixel rows, so that a decoder writes them as it does in the program.
std::span<std::uint8_t> pixelArea(std::vector<std::uint8_t>& holder, std::size_t size);

// A small, fast, repeatable generator (splitmix64).
struct Random {
  std::uint64_t state;
  std::uint64_t next();
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
};

// One byte a pixel, width * height, top row first. Values below `colours`.
std::vector<std::uint8_t> contentPixels8(Content content, std::int32_t width, std::int32_t height,
                                         std::uint32_t colours, std::uint64_t seed);

// RGB565 pixels, width * height, top row first.
std::vector<std::uint16_t> contentPixels16(Content content, std::int32_t width, std::int32_t height,
                                           std::uint64_t seed);

// The four bit planes of a 16-colour image, plane k, row y, column m at
// k * columns * rows + y * columns + m. Run-heavy planes have long runs down each strip and
// two-value patterns; copy-heavy ones repeat the column to the left or an earlier plane.
std::vector<std::uint8_t> contentPlanes(Content content, std::int32_t columns, std::int32_t rows,
                                        std::uint64_t seed);

// One colour index a pixel (0 to 15), 8 * columns pixels a row, from the four planes.
std::vector<std::uint8_t> pixelsOfPlanes(const std::vector<std::uint8_t>& planes,
                                         std::int32_t columns, std::int32_t rows);

// The four planes of a picture of colour indices (0 to 15), 8 * columns pixels a row.
std::vector<std::uint8_t> planesOfPixels(const std::vector<std::uint8_t>& pixels,
                                         std::int32_t columns, std::int32_t rows);

// A realistic picture: one byte a pixel, values below `colours` (256 or 16).
std::vector<std::uint8_t> realisticPixels8(std::int32_t width, std::int32_t height,
                                           std::uint32_t colours, std::uint64_t seed);

// A realistic RGB565 picture: smooth colour gradients, flat areas and a patch of noise.
std::vector<std::uint16_t> realisticPixels16(std::int32_t width, std::int32_t height,
                                             std::uint64_t seed);

} // namespace quorvex::bench
