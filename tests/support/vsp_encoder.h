#pragma once

// Test-side writers of VSP files: an encoder of the 16-colour plane stream that uses every
// code of it, and whole files of both variants around their streams.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvex::testkit {

// How often the encoder used each code: entries 0x00 to 0x07 for those codes, entry 8 for
// plain literals (0x08 to 0xFF).
using VspCodeCounts = std::array<std::size_t, 9>;

// Encodes four planes laid out as the decoder writes them (plane k, row y, column m at
// k * W * H + y * W + m) into the column-and-plane stream. Picks, at each row, the code that
// saves the most bytes: fills, pairs, column copies, plane copies (with the 0x06 invert mask
// where the earlier plane holds the inverted bytes), literals and the 0x07 escape. Runs never
// pass a strip's end, so the stream decodes to exactly `planes`.
std::vector<std::uint8_t> encodeVspPlanes(std::span<const std::uint8_t> planes, int columns,
                                          int rows, VspCodeCounts* counts = nullptr);

// A 16-colour file: header (x0, y0, x1 = x0 + columns, y1 = y0 + rows, the variant word),
// the 16 palette entries of three levels B, R, G at bytes 10 to 57 (`levels` holds 48
// bytes), and the encoded planes from byte 58.
std::vector<std::uint8_t> makeVsp16File(std::span<const std::uint8_t> planes, int columns, int rows,
                                        std::span<const std::uint8_t> levels, std::uint16_t x0 = 0,
                                        std::uint16_t y0 = 0, std::uint16_t variant = 0);

// A 256-colour file: header (x0, y0, x1 = x0 + width - 1, y1 = y0 + height - 1, variant 1),
// the 256 palette entries R, G, B at bytes 32 to 799 (`palette` holds 768 bytes), and the
// pixels (one byte each, rows top first, no padding) run-length encoded from byte 800.
std::vector<std::uint8_t> makeVsp256File(std::span<const std::uint8_t> pixels, int width,
                                         int height, std::span<const std::uint8_t> palette,
                                         std::uint16_t x0 = 0, std::uint16_t y0 = 0);

} // namespace quorvex::testkit
