#pragma once

// Test-side writers of the PMS streams and files: greedy encoders that use every code of
// each stream, so that round trips through the decoders cover them all, and a file
// builder that wraps a stream in a PMS header (and palette).

#include <cstdint>
#include <span>
#include <vector>

namespace quorvex::testkit {

// The 8-bit run-length stream (also the stream of 256-colour VSP images) of `width` x
// `height` pixels, one byte each, row by row from the top. Every row ends exactly at its
// width, so the stream decodes the same for any stride.
std::vector<std::uint8_t> encodeRuns8(std::span<const std::uint8_t> pixels, int width, int height);

// The 16-bit PMS stream of `width` x `height` RGB565 pixels, row by row from the top.
// Like encodeRuns8, its rows end at their width; the diagonal copies are used only where
// they read a pixel of the image (never the padding, never the row itself).
std::vector<std::uint8_t> encodePms16(std::span<const std::uint16_t> pixels, int width, int height);

// A whole PMS file around a stream: the 40-byte header, for 8-bit images the 768-byte
// palette (R, G, B each; zeros when `palette` is shorter) at byte 40, then the stream.
std::vector<std::uint8_t> assemblePmsFile(std::uint16_t depth, std::int32_t width,
                                          std::int32_t height, std::span<const std::uint8_t> stream,
                                          std::span<const std::uint8_t> palette = {});

// An 8-bit PMS file of the pixels and the palette (768 bytes R, G, B).
std::vector<std::uint8_t> makePmsFile(std::span<const std::uint8_t> pixels, int width, int height,
                                      std::span<const std::uint8_t> palette);

// A 16-bit PMS file of the RGB565 pixels.
std::vector<std::uint8_t> makePmsFile(std::span<const std::uint16_t> pixels, int width, int height);

} // namespace quorvex::testkit
