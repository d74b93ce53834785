/*
 * Generates seeded test pictures in three layouts: one byte a pixel, RGB565, and four bit planes.
 * The content functions send Picture to the realistic painters and build the other kinds
 * themselves, row by row for pixels and strip by strip for planes. The painters lay a background
 * and then draw boxes over it, so a later layer hides an earlier one. A generator call draws its
 * values from one Random seeded by the caller, so adding, dropping or moving a draw changes what
 * is generated after it. The two plane converters undo each other for indices 0 to 15.
 */
#include "bench_images.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quorvex::bench {
namespace {

std::size_t at(std::int32_t x, std::int32_t y, std::int32_t width) {
  // Both factors are widened before they are multiplied, so the product is not held to 32 bits.
  // Neither coordinate may be negative.
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

// With exclusive ends, x1 - x0 is the width, and loops run while x < x1.
struct Box {
  std::int32_t x0, y0, x1, y1; // x1 and y1 exclusive
};

// A box of about `share` of the picture's width and height, somewhere inside it.
Box someBox(Random& random, std::int32_t width, std::int32_t height, std::uint32_t minShare,
            std::uint32_t maxShare) {
  // The share is a whole percentage, both limits included, and the result rounds down: 35 percent
  // of 333 is 116. The floor of 1 keeps a box from being empty in a tiny picture.
  const auto span = [&](std::int32_t whole) {
    const std::uint32_t share = minShare + random.below(maxShare - minShare + 1);
    return std::max<std::int32_t>(
        1, static_cast<std::int32_t>(static_cast<std::uint32_t>(whole) * share / 100));
  };
  const std::int32_t w = span(width);
  const std::int32_t h = span(height);
  // A share of at most 100 keeps w within width, so the bound is at least 1 and the box ends
  // inside the picture. With width 640 and w 200, x0 runs from 0 to 440.
  const std::int32_t x0 =
      static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(width - w + 1)));
  const std::int32_t y0 =
      static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(height - h + 1)));
  return {x0, y0, x0 + w, y0 + h};
}

// Fills, pattern fills and copies of the row above, each kind of value a picture holds:
// `pick(x, y)` gives the run-heavy value, `noise()` a fresh random one.
template <typename Pixel, typename RunValue, typename Noise>
std::vector<Pixel> extremePixels(Content content, std::int32_t width, std::int32_t height,
                                 Random& random, RunValue runValue, Noise noise) {
  // Rows are filled from the top down, which the copying case relies on: it reads rows that are
  // already finished.
  std::vector<Pixel> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) {
    Pixel* const row = pixels.data() + at(0, y, width);
    switch (content) {
    case Content::RunHeavy: {
      // Long fills and two-value patterns; fresh values each row, so the row above is no
      // help and the encoder has to write the runs.
      std::int32_t x = 0;
      while (x < width) {
        // About three runs in ten are patterns. A pattern is 40 to 238 pixels long and always
        // even, so it holds whole pairs; a plain fill is 40 to 259.
        const bool pattern = random.below(10) < 3;
        const std::int32_t length = pattern ? 2 * static_cast<std::int32_t>(20 + random.below(100))
                                            : static_cast<std::int32_t>(40 + random.below(220));
        const Pixel a = runValue();
        // The second value is drawn for a plain fill too, where it goes unused; skipping that draw
        // would shift the random sequence for the rest of the picture.
        const Pixel b = runValue();
        // i counts within the run and picks a or b, while x walks the row and cuts the last run
        // off at the edge.
        for (std::int32_t i = 0; i < length && x < width; ++i, ++x)
          row[x] = pattern && (i & 1) ? b : a;
      }
      break;
    }
    case Content::CopyHeavy:
      // The first two rows are noise because a later row may copy from y - 2, which has to exist.
      if (y < 2) {
        for (std::int32_t x = 0; x < width; ++x)
          row[x] = noise();
      } else {
        // The row above most of the time, two rows up otherwise, with two pixels changed.
        const std::int32_t from = random.below(4) == 0 ? y - 2 : y - 1;
        // The source is an earlier row, so the two ranges never overlap.
        std::copy_n(pixels.data() + at(0, from, width), width, row);
        // The two positions may coincide and a fresh value may equal the old one, so this changes
        // at most two pixels.
        for (int i = 0; i < 2; ++i)
          row[random.below(static_cast<std::uint32_t>(width))] = noise();
      }
      break;
    case Content::LiteralHeavy:
    case Content::Picture: // made elsewhere
      for (std::int32_t x = 0; x < width; ++x)
        row[x] = noise();
      break;
    }
  }
  return pixels;
}

} // namespace

// These strings are also what contentNamed matches against, so changing one here changes the
// accepted name as well.
const char* contentName(Content content) {
  switch (content) {
  case Content::RunHeavy: return "runs";
  case Content::CopyHeavy: return "copies";
  case Content::LiteralHeavy: return "literals";
  case Content::Picture: return "picture";
  }
  // Reached only by a value outside the four enumerators.
  return "";
}

std::optional<Content> contentNamed(std::string_view name) {
  // The comparison is exact, case included. A new kind has to be added to this list as well as to
  // contentName, or it cannot be found by name.
  for (const Content content :
       {Content::RunHeavy, Content::CopyHeavy, Content::LiteralHeavy, Content::Picture})
    if (name == contentName(content)) return content;
  return std::nullopt;
}

std::span<std::uint8_t> pixelArea(std::vector<std::uint8_t>& holder, std::size_t size) {
  // 63 spare bytes cover the worst misalignment. The whole holder is zeroed on each call, also
  // when it is reused.
  holder.assign(size + 63, 0);
  // An address 16 past a boundary gives a skip of 48. The outer remainder turns 64 into 0 for an
  // address that is already aligned.
  const std::size_t skip = (64 - reinterpret_cast<std::uintptr_t>(holder.data()) % 64) % 64;
  // The span points into holder, so it is valid only until holder is resized, reassigned or
  // destroyed.
  return std::span(holder).subspan(skip, size);
}

std::uint64_t Random::next() {
  // The step is odd and unsigned arithmetic wraps, so the state passes through all 2^64 values
  // before it repeats, whatever the seed, zero included. The lines below only mix a copy; the
  // state itself just counts on.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::uint8_t> contentPixels8(Content content, std::int32_t width, std::int32_t height,
                                         std::uint32_t colours, std::uint64_t seed) {
  if (content == Content::Picture) return realisticPixels8(width, height, colours, seed);
  Random random{seed};
  // One lambda serves as both run value and noise. colours has to be from 1 to 256: zero would
  // divide by zero in below, and a larger value would not fit the byte.
  const auto value = [&] { return static_cast<std::uint8_t>(random.below(colours)); };
  return extremePixels<std::uint8_t>(content, width, height, random, value, value);
}

std::vector<std::uint16_t> contentPixels16(Content content, std::int32_t width, std::int32_t height,
                                           std::uint64_t seed) {
  if (content == Content::Picture) return realisticPixels16(width, height, seed);
  Random random{seed};
  // The cast keeps the low 16 bits, so every RGB565 value can occur.
  const auto value = [&] { return static_cast<std::uint16_t>(random.next()); };
  return extremePixels<std::uint16_t>(content, width, height, random, value, value);
}

std::vector<std::uint8_t> contentPlanes(Content content, std::int32_t columns, std::int32_t rows,
                                        std::uint64_t seed) {
  if (content == Content::Picture) {
    // Eight pixels share a plane byte, hence 8 * columns pixels a row, and four planes can hold
    // only 16 colours.
    return planesOfPixels(realisticPixels8(8 * columns, rows, 16, seed), columns, rows);
  }
  Random random{seed};
  const std::size_t planeSize = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  std::vector<std::uint8_t> planes(4 * planeSize);
  // Returns a reference into planes, which is why it can be assigned to. That holds because planes
  // is never resized after this point.
  const auto byteOf = [&](std::int32_t k, std::int32_t y, std::int32_t m) -> std::uint8_t& {
    return planes[static_cast<std::size_t>(k) * planeSize + at(m, y, columns)];
  };
  const auto noise = [&] { return static_cast<std::uint8_t>(random.next()); };
  // Columns are the outer loop and planes the inner one, so column m - 1 of every plane and the
  // earlier planes of column m are complete before a copy reads them.
  for (std::int32_t m = 0; m < columns; ++m) {
    for (std::int32_t k = 0; k < 4; ++k) {
      switch (content) {
      case Content::RunHeavy: {
        // Runs down the strip; fresh values, so neither the column to the left nor an
        // earlier plane repeats them.
        std::int32_t y = 0;
        while (y < rows) {
          const bool pattern = random.below(10) < 3;
          // Patterns are 20 to 218 rows long and always even, plain fills 30 to 249. The last run
          // is cut off at the bottom of the strip.
          const std::int32_t length = pattern
                                          ? 2 * static_cast<std::int32_t>(10 + random.below(100))
                                          : static_cast<std::int32_t>(30 + random.below(220));
          const std::uint8_t a = noise();
          const std::uint8_t b = noise();
          for (std::int32_t i = 0; i < length && y < rows; ++i, ++y)
            byteOf(k, y, m) = pattern && (i & 1) ? b : a;
        }
        break;
      }
      case Content::CopyHeavy: {
        // Plane 0 has no earlier plane to copy. The others do so two times in five, and otherwise
        // repeat the column to the left.
        const bool fromPlane = k > 0 && random.below(5) < 2;
        // The draw gives 0 to k - 1, so the source is always a plane already filled for this
        // column.
        const std::int32_t source =
            fromPlane ? static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(k))) : k;
        // Half of the plane copies are inverted: XOR with 0xFF turns 0x3C into 0xC3, and XOR with
        // 0 leaves the byte as it is.
        const std::uint8_t invert = fromPlane && random.below(2) ? 0xFF : 0x00;
        for (std::int32_t y = 0; y < rows; ++y) {
          // The first column has nothing to its left, so without a source plane it starts as
          // noise.
          if (m == 0 && !fromPlane) {
            byteOf(k, y, m) = noise();
          } else if (fromPlane) {
            byteOf(k, y, m) = static_cast<std::uint8_t>(byteOf(source, y, m) ^ invert);
          } else {
            byteOf(k, y, m) = byteOf(k, y, m - 1);
          }
        }
        // This has to follow the copy, which would otherwise overwrite the changed bytes. At most
        // two rows differ from the source.
        for (int i = 0; i < 2; ++i)
          byteOf(k, static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(rows))), m) =
              noise();
        break;
      }
      case Content::LiteralHeavy:
      case Content::Picture: // made elsewhere
        for (std::int32_t y = 0; y < rows; ++y)
          byteOf(k, y, m) = noise();
        break;
      }
    }
  }
  return planes;
}

std::vector<std::uint8_t> pixelsOfPlanes(const std::vector<std::uint8_t>& planes,
                                         std::int32_t columns, std::int32_t rows) {
  const std::size_t planeSize = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  std::vector<std::uint8_t> pixels(8 * planeSize);
  for (std::size_t i = 0; i < planeSize; ++i) {
    // Pixel j is bit 7 - j, so the leftmost pixel is the high bit, and plane k supplies bit k of
    // the index. Plane bytes 0x80, 0, 0x80, 0 give 5 for the first pixel and 0 for the other
    // seven.
    for (unsigned j = 0; j < 8; ++j) {
      unsigned index = 0;
      for (unsigned k = 0; k < 4; ++k)
        index |= ((planes[k * planeSize + i] >> (7 - j)) & 1u) << k;
      pixels[8 * i + j] = static_cast<std::uint8_t>(index);
    }
  }
  return pixels;
}

std::vector<std::uint8_t> planesOfPixels(const std::vector<std::uint8_t>& pixels,
                                         std::int32_t columns, std::int32_t rows) {
  const std::size_t planeSize = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  std::vector<std::uint8_t> planes(4 * planeSize);
  for (std::size_t i = 0; i < planeSize; ++i) {
    for (unsigned k = 0; k < 4; ++k) {
      // Gathers bit k of eight neighbouring pixels, leftmost in the high bit. A 5 in the first
      // pixel sets 0x80 in planes 0 and 2. Bits above the fourth are dropped.
      unsigned byte = 0;
      for (unsigned j = 0; j < 8; ++j)
        byte |= ((pixels[8 * i + j] >> k) & 1u) << (7 - j);
      planes[k * planeSize + i] = static_cast<std::uint8_t>(byte);
    }
  }
  return planes;
}

std::vector<std::uint8_t> realisticPixels8(std::int32_t width, std::int32_t height,
                                           std::uint32_t colours, std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height));
  const auto colour = [&] { return static_cast<std::uint8_t>(random.below(colours)); };
  // The remainder keeps gradients and shading inside the palette by wrapping: with 16 colours, 14
  // + 3 is stored as 1.
  const auto put = [&](std::int32_t x, std::int32_t y, std::uint32_t value) {
    pixels[at(x, y, width)] = static_cast<std::uint8_t>(value % colours);
  };
  // A sky: a vertical gradient in bands of equal rows.
  const std::uint32_t skyBase = colour();
  // The level is y * bands / height, from 0 to bands - 1. At height 480, 24 bands are 20 rows
  // each.
  const std::uint32_t bands = colours == 16 ? 6 : 24;
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      put(x, y,
          skyBase + static_cast<std::uint32_t>(y) * bands / static_cast<std::uint32_t>(height));
  // A wall: a horizontal gradient, every level a short run.
  {
    const Box box = someBox(random, width, height, 30, 60);
    const std::uint32_t base = colour();
    // Runs are the box width divided by the levels: a box 320 wide has runs of 10 pixels with 32
    // levels and 80 with 4.
    const std::uint32_t levels = colours == 16 ? 4 : 32;
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y,
            base + static_cast<std::uint32_t>(x - box.x0) * levels /
                       static_cast<std::uint32_t>(box.x1 - box.x0));
  }
  // Flat areas: a floor, a window, a door.
  for (int i = 0; i < 3; ++i) {
    // The boxes are placed independently, so one may cover part of another.
    const Box box = someBox(random, width, height, 10, 35);
    const std::uint32_t value = colour();
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y, value);
  }
  // A dithered area: two colours in a checkerboard.
  {
    const Box box = someBox(random, width, height, 15, 30);
    const std::uint32_t a = colour();
    const std::uint32_t b = colour();
    // The parity of x + y alternates along rows and columns alike. a and b may happen to be equal,
    // which leaves a flat box.
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y, (x + y) & 1 ? a : b);
  }
  // Two figures: shaded areas, their colours near one another, and a patch of pure noise.
  for (int figure = 0; figure < 2; ++figure) {
    const Box box = someBox(random, width, height, 30, 55);
    const std::uint32_t base = colour();
    // Each pixel gets its own offset above the base, 0 to 2 or 0 to 11, so neighbours are close
    // but seldom form long runs.
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y, base + random.below(colours == 16 ? 3 : 12));
  }
  {
    // The noise is painted last, so no other layer covers it.
    const Box box = someBox(random, width, height, 15, 30);
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y, colour());
  }
  return pixels;
}

std::vector<std::uint16_t> realisticPixels16(std::int32_t width, std::int32_t height,
                                             std::uint64_t seed) {
  Random random{seed};
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  // Red takes the top five bits, green the middle six and blue the low five: rgb(1, 2, 3) is
  // 0x0843. The masks stop a large component from spilling into its neighbour.
  const auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint16_t>((r & 31) << 11 | (g & 63) << 5 | (b & 31));
  };
  const auto put = [&](std::int32_t x, std::int32_t y, std::uint16_t value) {
    pixels[at(x, y, width)] = value;
  };
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  // A sky: the blue fades down the picture; rows of one level repeat.
  const std::uint32_t skyRed = random.below(16);
  // Green climbs from 20 to at most 49 and blue falls from 31 to no less than 12, so the unsigned
  // subtraction cannot wrap. Halfway down, they are 35 and 21.
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      put(x, y,
          rgb(skyRed, 20 + static_cast<std::uint32_t>(y) * 30 / h,
              31 - static_cast<std::uint32_t>(y) * 20 / h));
  // A wall: a horizontal gradient in green and red.
  {
    const Box box = someBox(random, width, height, 30, 60);
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x) {
        // The slope is measured against the picture's width, not the box's. As the box covers at
        // most 60 percent of it, red stays within 8 to 19 and green within 10 to 39.
        const auto dx = static_cast<std::uint32_t>(x - box.x0);
        put(x, y, rgb(8 + dx * 20 / w, 10 + dx * 50 / w, 6));
      }
  }
  for (int i = 0; i < 3; ++i) {
    const Box box = someBox(random, width, height, 10, 35);
    const auto value = static_cast<std::uint16_t>(random.next());
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y, value);
  }
  // Two figures: shaded skin and cloth, the low bits of each component varying.
  for (int figure = 0; figure < 2; ++figure) {
    const Box box = someBox(random, width, height, 30, 55);
    // The ranges leave room for the variation added per pixel: red reaches at most 30, green 54
    // and blue 26, so the masks in rgb never wrap them.
    const std::uint32_t r = 16 + random.below(12), g = 24 + random.below(24), b = random.below(24);
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y, rgb(r + random.below(4), g + random.below(8), b + random.below(4)));
  }
  {
    const Box box = someBox(random, width, height, 15, 30);
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        put(x, y, static_cast<std::uint16_t>(random.next()));
  }
  return pixels;
}

} // namespace quorvex::bench
