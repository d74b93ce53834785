/*
 * Paints seeded game-like pictures and wraps encoded streams in VSP file headers. The 8-bit
 * painters work with the palette that rampPalette lays out, eight ramps of 32 entries running from
 * black to a full colour: a pixel is 32 * ramp + level, and the level has to stay within 0 to 31
 * or it lands in the next ramp. Shapes are drawn from back to front over a filled background, with
 * someRect choosing their places. Random draws follow the drawing order, so changing one step
 * changes the later ones.
 */
#include "game_pictures.h"

#include "bench_images.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvex::bench {
namespace {

std::size_t at(std::int32_t x, std::int32_t y, std::int32_t width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

struct Rect {
  std::int32_t x0, y0, x1, y1; // x1 and y1 exclusive
};

Rect someRect(Random& random, std::int32_t width, std::int32_t height, std::int32_t minSize,
              std::int32_t maxSize) {
  const auto size = [&](std::int32_t whole) {
    // The upper limit is exclusive unless it leaves no choice: 40 and 260 give 40 to 259 in a
    // picture 640 wide, and 40 to 99 in one 100 wide.
    const std::int32_t most = std::min(maxSize, whole);
    return minSize + static_cast<std::int32_t>(
                         random.below(static_cast<std::uint32_t>(std::max(1, most - minSize))));
  };
  const std::int32_t w = size(width), h = size(height);
  // A size can be as low as minSize whatever the picture measures, so the picture must be at least
  // that large for this bound to be positive.
  const auto x0 =
      static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(width - w + 1)));
  const auto y0 =
      static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(height - h + 1)));
  return {x0, y0, x0 + w, y0 + h};
}

// The 4 x 4 ordered-dither threshold, 0 to 15.
constexpr std::uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Level `value` (in 16ths of a step) between ramp entries `base` and `base + 1`, dithered.
std::uint32_t dithered(std::uint32_t value16, std::int32_t x, std::int32_t y) {
  // A value of 40 is level 2 and 8 sixteenths: the 8 of 16 cells with a threshold below 8 get
  // level 3, the others level 2. A fraction of zero never rounds up.
  const std::uint32_t whole = value16 / 16;
  const std::uint32_t part = value16 % 16;
  return whole + (part > bayer[y & 3][x & 3] ? 1u : 0u);
}

bool insideEllipse(std::int32_t x, std::int32_t y, const Rect& r) {
  // The ellipse touches the sides of the rectangle, whose exclusive ends act as its right and
  // bottom edges. The rectangle must not be empty, since the radii are divisors.
  const double cx = (r.x0 + r.x1) / 2.0, cy = (r.y0 + r.y1) / 2.0;
  const double rx = (r.x1 - r.x0) / 2.0, ry = (r.y1 - r.y0) / 2.0;
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

} // namespace

namespace {

// Stores the low 16 bits with the low byte first: 639, or 0x027F, becomes 7F 02. The byte after
// `at` has to exist too.
void put16(std::vector<std::uint8_t>& file, std::size_t at, std::int32_t value) {
  file[at] = static_cast<std::uint8_t>(value & 0xFF);
  file[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

} // namespace

std::vector<std::uint8_t> vsp256FileOf(const std::vector<std::uint8_t>& stream, std::int32_t width,
                                       std::int32_t height,
                                       const std::vector<std::uint8_t>& palette) {
  // The palette fills bytes 32 to 799, so the stream starts at 800. Header bytes not written below
  // stay zero.
  std::vector<std::uint8_t> file(800 + stream.size(), 0);
  // The fields hold the last column and row, not the size: a width of 640 is stored as 639.
  put16(file, 4, width - 1);
  put16(file, 6, height - 1);
  put16(file, 8, 1);
  // Exactly 768 bytes are copied, so a shorter palette would be read past its end.
  std::copy(palette.begin(), palette.begin() + 768, file.begin() + 32);
  std::copy(stream.begin(), stream.end(), file.begin() + 800);
  return file;
}

std::vector<std::uint8_t> vsp16FileOf(const std::vector<std::uint8_t>& stream, std::int32_t columns,
                                      std::int32_t rows, const std::vector<std::uint8_t>& levels) {
  // The 48 palette bytes, three for each of 16 colours, fill bytes 10 to 57, and the stream
  // follows.
  std::vector<std::uint8_t> file(58 + stream.size(), 0);
  // Unlike in vsp256FileOf, the dimensions are stored as they are, with no 1 taken off.
  put16(file, 4, columns);
  put16(file, 6, rows);
  std::copy(levels.begin(), levels.begin() + 48, file.begin() + 10);
  std::copy(stream.begin(), stream.end(), file.begin() + 58);
  return file;
}

std::vector<std::uint8_t> rampPalette(std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint8_t> palette(768);
  for (std::size_t ramp = 0; ramp < 8; ++ramp) {
    const std::uint32_t r = random.below(256), g = random.below(256), b = random.below(256);
    for (std::uint32_t i = 0; i < 32; ++i) {
      // Three bytes an entry: level 5 of ramp 2 is entry 69, at byte 207.
      const std::size_t entry = 3 * (ramp * 32 + i);
      // Dividing by 31 makes level 0 black and level 31 the full colour. A component of 200 is 32
      // at level 5.
      palette[entry] = static_cast<std::uint8_t>(r * i / 31);
      palette[entry + 1] = static_cast<std::uint8_t>(g * i / 31);
      palette[entry + 2] = static_cast<std::uint8_t>(b * i / 31);
    }
  }
  return palette;
}

std::vector<std::uint16_t> photo16(std::int32_t width, std::int32_t height, std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  // Four corner colours (8 bits a component), blended across the picture, and a shading
  // that rises and falls across it, as light on a scene does.
  double corner[4][3];
  // Components lie from 30 to 229, away from both ends, so the shading has room to darken and
  // brighten.
  for (auto& c : corner)
    for (double& component : c)
      component = 30.0 + random.below(200);
  // These are cycles per pixel: 0.004 repeats every 250 pixels, and the fastest horizontal wave,
  // 0.013, about every 77.
  const double waveX = 0.004 + random.below(10) * 0.001, waveY = 0.006 + random.below(10) * 0.001;
  const auto rgb565 = [](double r, double g, double b) {
    // Light and grain can push a component past 255, so it is limited before it is converted and
    // its low bits are dropped.
    const auto clamp = [](double v) { return static_cast<unsigned>(std::clamp(v, 0.0, 255.0)); };
    return static_cast<std::uint16_t>((clamp(r) >> 3) << 11 | (clamp(g) >> 2) << 5 | clamp(b) >> 3);
  };
  for (std::int32_t y = 0; y < height; ++y) {
    const double v = static_cast<double>(y) / height;
    for (std::int32_t x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      // The product of sine and cosine lies between -1 and 1, so the light scales colours by 0.75
      // to 1.25.
      const double light = 1.0 + 0.25 * std::sin(x * waveX * 6.28) * std::cos(y * waveY * 6.28);
      double c[3];
      for (int k = 0; k < 3; ++k) {
        // Corners 0 and 1 are blended along the top, 2 and 3 along the bottom, and v then blends
        // the two results.
        const double top = corner[0][k] * (1 - u) + corner[1][k] * u;
        const double bottom = corner[2][k] * (1 - u) + corner[3][k] * u;
        // Soft noise: a few levels, as film grain or a camera's sensor gives.
        const double grain = static_cast<double>(random.below(5)) - 2.0;
        // The grain, -2 to 2, is drawn anew for each component, so the colour wavers slightly as
        // well as the brightness.
        c[k] = (top * (1 - v) + bottom * v) * light + grain;
      }
      pixels[at(x, y, width)] = rgb565(c[0], c[1], c[2]);
    }
  }
  // Flat panels with a border: message windows and buttons.
  const int panels = 2 + static_cast<int>(random.below(3));
  for (int i = 0; i < panels; ++i) {
    const Rect r = someRect(random, width, height, 40, 260);
    const auto fill = static_cast<std::uint16_t>(random.next());
    const auto border = static_cast<std::uint16_t>(random.next());
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        // As x1 and y1 are exclusive, a distance of 2 or less marks the last two columns or rows,
        // matching the two at the start.
        const bool edge = y - r.y0 < 2 || r.y1 - y <= 2 || x - r.x0 < 2 || r.x1 - x <= 2;
        pixels[at(x, y, width)] = edge ? border : fill;
      }
  }
  return pixels;
}

std::vector<std::uint8_t> art8(std::int32_t width, std::int32_t height, std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height));
  // A backdrop: a dithered vertical shade down one ramp.
  const std::uint32_t backdrop = 32 * random.below(8);
  // The shade runs from 0 to 319 sixteenths, so dithering ends at level 20 at most. Row 240 of 480
  // gives 160, which is level 10 exactly.
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      pixels[at(x, y, width)] =
          static_cast<std::uint8_t>(backdrop + dithered(static_cast<std::uint32_t>(y) * 16 * 20 /
                                                            static_cast<std::uint32_t>(height),
                                                        x, y));
  // Figures: ellipses shaded left to right in their own ramp, with a dark outline two
  // pixels thick and a flat highlight.
  const int figures = 3 + static_cast<int>(random.below(3));
  // Each figure picks its own ramp and may cover parts of earlier ones.
  for (int i = 0; i < figures; ++i) {
    const Rect r = someRect(random, width, height, 60, 300);
    const std::uint32_t ramp = 32 * random.below(8);
    // Pixels inside r but outside this smaller ellipse keep the outline colour.
    const Rect inner{r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2};
    const Rect highlight{r.x0 + (r.x1 - r.x0) / 5, r.y0 + (r.y1 - r.y0) / 6,
                         r.x0 + (r.x1 - r.x0) / 3, r.y0 + (r.y1 - r.y0) / 3};
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        if (!insideEllipse(x, y, r)) continue;
        std::uint8_t value = static_cast<std::uint8_t>(ramp + 1); // outline: near black
        // The shade starts at level 8 on the left and reaches at most 28 on the right, so the
        // interior stands out from the outline. The cap of 31 marks the end of the ramp.
        if (insideEllipse(x, y, inner)) {
          const auto shade =
              static_cast<std::uint32_t>(8 * 16 + (x - r.x0) * 16 * 20 / (r.x1 - r.x0));
          value = static_cast<std::uint8_t>(ramp + std::min(31u, dithered(shade, x, y)));
        }
        // Tested after the shading so that the highlight replaces it with the ramp's brightest
        // entry.
        if (insideEllipse(x, y, highlight)) value = static_cast<std::uint8_t>(ramp + 31);
        pixels[at(x, y, width)] = value;
      }
  }
  return pixels;
}

std::vector<std::uint8_t> background8(std::int32_t width, std::int32_t height, std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height));
  // The three ramps are drawn separately and may coincide. The sky uses levels 4 to 28 of its own.
  const std::uint32_t sky = 32 * random.below(8);
  const std::uint32_t land = 32 * random.below(8);
  const std::uint32_t cloud = 32 * random.below(8);
  // The sky: bands of one ramp entry, dithered where one band meets the next.
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      pixels[at(x, y, width)] = static_cast<std::uint8_t>(
          sky + 4 +
          dithered(static_cast<std::uint32_t>(y) * 16 * 24 / static_cast<std::uint32_t>(height), x,
                   y));
  // Clouds: flat ellipses with a lighter top.
  for (int i = 0; i < 4; ++i) {
    // Halving the height keeps the clouds in the upper half. As they are at least 30 pixels tall,
    // the picture needs 60 rows or more.
    const Rect r = someRect(random, width, height / 2, 30, 160);
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        if (insideEllipse(x, y, r))
          pixels[at(x, y, width)] =
              static_cast<std::uint8_t>(cloud + (y < (r.y0 + r.y1) / 2 ? 30 : 26));
  }
  // Hills: two silhouettes, the nearer one darker, each shaded down in steps.
  for (int hill = 0; hill < 2; ++hill) {
    // A phase of 0 to 6.27 covers about one full turn of the first sine, which shifts the hills
    // sideways.
    const double phase = random.below(628) / 100.0;
    // The second hill's crest line sits lower, at 70 percent of the height rather than 55, and is
    // painted over the first.
    const double base = height * (0.55 + 0.15 * hill);
    for (std::int32_t x = 0; x < width; ++x) {
      const auto top = static_cast<std::int32_t>(base - 40 * std::sin(x * 0.01 + phase) -
                                                 15 * std::sin(x * 0.037 + 2 * phase));
      // The waves can lift the crest above the picture, hence the start at 0, while the shade
      // still counts from the real crest. It drops one level every 24 rows, ten at most: 100 rows
      // down the first hill it is 20 - 4 = 16.
      for (std::int32_t y = std::max(0, top); y < height; ++y)
        pixels[at(x, y, width)] = static_cast<std::uint8_t>(
            land + 20 - 8 * static_cast<std::uint32_t>(hill) -
            static_cast<std::uint32_t>(std::min<std::int32_t>(10, (y - top) / 24)));
    }
  }
  // Foliage: a patch of leaves, close colours of the land's ramp at random.
  const Rect leaves = someRect(random, width, height, 40, 120);
  // The leaves take levels 6 to 13 of the land's ramp, so they stay close to the hills in colour.
  for (std::int32_t y = leaves.y0; y < leaves.y1; ++y)
    for (std::int32_t x = leaves.x0; x < leaves.x1; ++x)
      if (insideEllipse(x, y, leaves))
        pixels[at(x, y, width)] = static_cast<std::uint8_t>(land + 6 + random.below(8));
  return pixels;
}

std::vector<std::uint8_t> screen16(std::int32_t width, std::int32_t height, std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height));
  const auto colour = [&] { return static_cast<std::uint8_t>(random.below(16)); };
  std::fill(pixels.begin(), pixels.end(), colour());
  // Panels: flat rectangles on byte columns, with a border of another colour.
  const int panels = 3 + static_cast<int>(random.below(3));
  for (int i = 0; i < panels; ++i) {
    Rect r = someRect(random, width, height, 48, 320);
    // Clearing the low three bits rounds down to a multiple of 8: 101 to 149 becomes 96 to 144.
    // Rounding the right side down keeps the panel inside the picture.
    r.x0 &= ~7;
    r.x1 = std::max(r.x0 + 8, r.x1 & ~7);
    const std::uint8_t fill = colour(), border = colour();
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const bool edge = y - r.y0 < 2 || r.y1 - y <= 2 || x - r.x0 < 2 || r.x1 - x <= 2;
        pixels[at(x, y, width)] = edge ? border : fill;
      }
  }
  // Lines of text: glyph cells of 8 x 16 pixels on byte columns, a third of their bits set
  // in strokes (a glyph's rows repeat in pairs, as strokes two pixels tall do).
  const int lines = 4 + static_cast<int>(random.below(6));
  // One ink serves all the lines. It may match a panel or the background, in which case the text
  // does not show there.
  const std::uint8_t ink = colour();
  for (int line = 0; line < lines; ++line) {
    // The bound leaves room for 16 rows of glyph below y0, and needs a picture taller than 16.
    const std::int32_t y0 =
        static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(height - 16)));
    // Lines start in the left half on a multiple of 8: at width 640, x0 is 0 to 312.
    const std::int32_t x0 =
        8 * static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(width / 16)));
    const std::int32_t cells = 10 + static_cast<std::int32_t>(random.below(30));
    // The line ends early if the next cell would cross the right edge: at width 320, one that
    // starts at 152 has room for 21 cells.
    for (std::int32_t c = 0; c < cells && x0 + 8 * c + 8 <= width; ++c) {
      for (std::int32_t gy = 0; gy < 16; gy += 2) {
        // The AND of two random bytes sets a bit one time in four, and 0x7E clears the outer two,
        // leaving a gap between glyphs. 0xCC and 0xAA give 0x08, which is pixel 4.
        const std::uint32_t bits = random.below(256) & random.below(256) & 0x7E;
        for (std::int32_t gx = 0; gx < 8; ++gx) {
          // Clear bits write nothing, so the panel or background shows through between the
          // strokes.
          if (((bits >> (7 - gx)) & 1) == 0) continue;
          pixels[at(x0 + 8 * c + gx, y0 + gy, width)] = ink;
          pixels[at(x0 + 8 * c + gx, y0 + gy + 1, width)] = ink;
        }
      }
    }
  }
  return pixels;
}

} // namespace quorvex::bench
