/*
 * Computes the sample pictures by formula and packs them, with a text note, into an archive in
 * memory. A scene function gives a palette index for each pixel; the 8-bit pictures store that
 * index, the 16-bit one the colour it has in the same palette. The 16-colour picture is built
 * apart, as bit planes with levels of its own. Nothing is random, so a separate call gives the
 * same pictures that the archive was made from.
 */
#include "support/sample_archive.h"

#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/vsp_encoder.h"

#include <cmath>
#include <cstring>

namespace quorvex::testkit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A sunset: a sky of horizontal bands, a sun, and a sea of waves, as palette indices
// 0 to 255 (sky 0-127, sun 128-159, sea 160-255).
std::uint8_t sceneIndex(int x, int y, int width, int height) {
  const double sunX = width * 0.62, sunY = height * 0.42, sunR = height * 0.16;
  const double horizon = height * 0.55;
  if (y < horizon) {
    // Only rows above the horizon are tested for the sun, so the sea hides its lower edge: at
    // height 120 it would reach 69.6, past the horizon at 66.
    const double d = std::hypot(x - sunX, y - sunY);
    if (d < sunR) return static_cast<std::uint8_t>(128 + 31 * d / sunR);
    return static_cast<std::uint8_t>(127 * y / horizon);
  }
  const double wave = std::sin(x * 0.21 + y * 0.9) * 0.5 + 0.5;
  // The depth term stays below 66.5 and the wave adds at most 28, so the index fits the byte.
  return static_cast<std::uint8_t>(160 + 95 * ((y - horizon) / (height - horizon)) * 0.7 +
                                   28 * wave);
}

Bytes scenePalette() {
  Bytes palette(768);
  for (int i = 0; i < 256; ++i) {
    int r, g, b;
    if (i < 128) { // sky: deep blue to orange
      // The integer ramps stay within a byte: index 127 ends at 255, 140, 40.
      r = 40 + i * 215 / 127, g = 30 + i * 110 / 127, b = 120 - i * 80 / 127;
    } else if (i < 160) { // sun: white to yellow
      r = 255, g = 250 - (i - 128) * 3, b = 200 - (i - 128) * 6;
    } else { // sea: dark to light blue
      r = 10 + (i - 160), g = 40 + (i - 160), b = 90 + (i - 160);
    }
    const auto at = static_cast<std::size_t>(3 * i);
    palette[at] = static_cast<std::uint8_t>(r);
    palette[at + 1] = static_cast<std::uint8_t>(g);
    palette[at + 2] = static_cast<std::uint8_t>(b);
  }
  return palette;
}

} // namespace

SamplePictures samplePictures() {
  SamplePictures p;
  p.palette = scenePalette();
  const int w = SamplePictures::pmsWidth, h = SamplePictures::pmsHeight;
  p.pms8.resize(static_cast<std::size_t>(w * h));
  p.pms16.resize(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t i = sceneIndex(x, y, w, h);
      const std::size_t at = static_cast<std::size_t>(y * w + x);
      p.pms8[at] = i;
      // Dropping low bits leaves 5, 6 and 5: index 0, colour 40, 30, 120, becomes 5, 7, 15 and
      // packs to 0x28EF.
      const unsigned r = p.palette[3u * i] >> 3u, g = p.palette[3u * i + 1] >> 2u,
                     b = p.palette[3u * i + 2] >> 3u;
      p.pms16[at] = static_cast<std::uint16_t>(r << 11 | g << 5 | b);
    }
  }
  const int vw = SamplePictures::vsp256Width, vh = SamplePictures::vsp256Height;
  p.vsp256.resize(static_cast<std::size_t>(vw * vh));
  // x is mirrored here, which puts the sun left of the middle, unlike in the PMS pictures.
  for (int y = 0; y < vh; ++y)
    for (int x = 0; x < vw; ++x)
      p.vsp256[static_cast<std::size_t>(y * vw + x)] = sceneIndex(vw - 1 - x, y, vw, vh);

  // Sixteen colours: a striped wall over a checkered floor.
  const int columns = SamplePictures::vsp16Columns, rows = SamplePictures::vsp16Rows;
  p.vsp16Planes.assign(static_cast<std::size_t>(4 * columns * rows), 0);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns * 8; ++x) {
      // Pixel x = 25, y = 30 gets 2 + 8 = 10, so planes 1 and 3 each have mask 0x40 set in their
      // byte 603.
      const int index =
          y < 60 ? (x / 10) % 8 + 8 * ((y / 20) % 2) : ((x / 16 + (y - 60) / 8) % 2 ? 15 : 0);
      for (int k = 0; k < 4; ++k) {
        if (index >> k & 1)
          p.vsp16Planes[static_cast<std::size_t>(k * columns * rows + y * columns + x / 8)] |=
              static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  p.vsp16Levels.resize(48);
  for (std::size_t i = 0; i < 16; ++i) { // B, R, G levels 0 to 15
    // Bits 0, 1 and 2 of the index switch B, R and G to full; a clear bit leaves a low level, so
    // entry 10 is 5, 15, 2.
    p.vsp16Levels[3 * i] = static_cast<std::uint8_t>(i & 1 ? 15 : i / 2);
    p.vsp16Levels[3 * i + 1] = static_cast<std::uint8_t>(i & 2 ? 15 : i / 3);
    p.vsp16Levels[3 * i + 2] = static_cast<std::uint8_t>(i & 4 ? 15 : i / 4);
  }
  return p;
}

std::vector<std::uint8_t> sampleArchive() {
  const SamplePictures p = samplePictures();
  // The entry is cut at strlen, so the closing zero byte stays out of the archive.
  const char note[] = "A sample archive: two PMS and two VSP pictures, and this note.\r\n";
  return makeAld(
      {{"CG01.PMS", makePmsFile(p.pms8, p.pmsWidth, p.pmsHeight, p.palette)},
       {"CG02.PMS", makePmsFile(p.pms16, p.pmsWidth, p.pmsHeight)},
       {"CG03.VSP", makeVsp256File(p.vsp256, p.vsp256Width, p.vsp256Height, p.palette)},
       {"CG04.VSP", makeVsp16File(p.vsp16Planes, p.vsp16Columns, p.vsp16Rows, p.vsp16Levels)},
       {"README.TXT", Bytes(note, note + std::strlen(note))}});
}

} // namespace quorvex::testkit
