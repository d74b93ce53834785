// Writes the sample archive: small pictures of every kind of input, and one entry that is
// no image. `make_sample PATH` writes it; `make_sample --check PATH` tells whether the file
// at PATH is what this program writes.

#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/vsp_encoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace quorvex::testkit;
using Bytes = std::vector<std::uint8_t>;

// A sunset: a sky of horizontal bands, a sun, and a sea of waves, as palette indices
// 0 to 255 (sky 0-127, sun 128-159, sea 160-255).
std::uint8_t sceneIndex(int x, int y, int width, int height) {
  const double sunX = width * 0.62, sunY = height * 0.42, sunR = height * 0.16;
  const double horizon = height * 0.55;
  if (y < horizon) {
    const double d = std::hypot(x - sunX, y - sunY);
    if (d < sunR) return static_cast<std::uint8_t>(128 + 31 * d / sunR);
    return static_cast<std::uint8_t>(127 * y / horizon);
  }
  const double wave = std::sin(x * 0.21 + y * 0.9) * 0.5 + 0.5;
  return static_cast<std::uint8_t>(160 + 95 * ((y - horizon) / (height - horizon)) * 0.7 +
                                   28 * wave);
}

Bytes scenePalette() {
  Bytes palette(768);
  for (int i = 0; i < 256; ++i) {
    int r, g, b;
    if (i < 128) { // sky: deep blue to orange
      r = 40 + i * 215 / 127, g = 30 + i * 110 / 127, b = 120 - i * 80 / 127;
    } else if (i < 160) { // sun: white to yellow
      r = 255, g = 250 - (i - 128) * 3, b = 200 - (i - 128) * 6;
    } else { // sea: dark to light blue
      r = 10 + (i - 160), g = 40 + (i - 160), b = 90 + (i - 160);
    }
    palette[3 * i] = static_cast<std::uint8_t>(r);
    palette[3 * i + 1] = static_cast<std::uint8_t>(g);
    palette[3 * i + 2] = static_cast<std::uint8_t>(b);
  }
  return palette;
}

Bytes pms8() {
  const int width = 160, height = 120;
  Bytes pixels(width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[y * width + x] = sceneIndex(x, y, width, height);
  return makePmsFile(pixels, width, height, scenePalette());
}

Bytes pms16() {
  const int width = 160, height = 120;
  const Bytes palette = scenePalette();
  std::vector<std::uint16_t> pixels(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t i = sceneIndex(x, y, width, height);
      const unsigned r = palette[3 * i] >> 3, g = palette[3 * i + 1] >> 2,
                     b = palette[3 * i + 2] >> 3;
      pixels[y * width + x] = static_cast<std::uint16_t>(r << 11 | g << 5 | b);
    }
  }
  return makePmsFile(pixels, width, height);
}

Bytes vsp256() {
  const int width = 160, height = 100;
  Bytes pixels(width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[y * width + x] = sceneIndex(width - 1 - x, y, width, height);
  return makeVsp256File(pixels, width, height, scenePalette());
}

// Sixteen colours: a checkered floor under a striped wall, planes laid out as the decoder
// writes them.
Bytes vsp16() {
  const int columns = 20, rows = 100;
  Bytes planes(4 * columns * rows, 0);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns * 8; ++x) {
      const int index =
          y < 60 ? (x / 10) % 8 + 8 * ((y / 20) % 2) : ((x / 16 + (y - 60) / 8) % 2 ? 15 : 0);
      for (int k = 0; k < 4; ++k) {
        if (index >> k & 1)
          planes[k * columns * rows + y * columns + x / 8] |=
              static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  Bytes levels(48);
  for (int i = 0; i < 16; ++i) { // B, R, G levels 0 to 15
    levels[3 * i] = static_cast<std::uint8_t>(i & 1 ? 15 : i / 2);
    levels[3 * i + 1] = static_cast<std::uint8_t>(i & 2 ? 15 : i / 3);
    levels[3 * i + 2] = static_cast<std::uint8_t>(i & 4 ? 15 : i / 4);
  }
  return makeVsp16File(planes, columns, rows, levels);
}

Bytes sampleArchive() {
  const char note[] = "A sample archive: two PMS and two VSP pictures, and this note.\r\n";
  return makeAld({{"CG01.PMS", pms8()},
                  {"CG02.PMS", pms16()},
                  {"CG03.VSP", vsp256()},
                  {"CG04.VSP", vsp16()},
                  {"README.TXT", Bytes(note, note + std::strlen(note))}});
}

} // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_sample [--check] PATH\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  if (!check) {
    writeFile(path, sampleArchive());
    return 0;
  }
  if (readFile(path) == sampleArchive()) return 0;
  std::fprintf(stderr, "%s is not what make_sample writes: run make_sample %s\n", path.c_str(),
               path.c_str());
  return 1;
}
