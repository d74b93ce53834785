/*
 * Turns plane and pixel data into the bytes of VSP files. encodeVspPlanes goes column by column
 * and, within a column, plane by plane, so that copies refer only to bytes a decoder has already
 * rebuilt. At each row it measures the candidate runs, lets consider keep the best, writes that
 * one and moves on by the rows it covers. makeVsp16File sets a header and levels before this
 * stream; makeVsp256File sets a header and palette before the output of encodeRuns8.
 */
#include "support/vsp_encoder.h"

#include "files/le_bytes.h"
#include "support/pms_encoder.h"

#include <algorithm>
#include <cassert>

namespace quorvex::testkit {
namespace {

// One strip of one plane in one column: byte r lies at base + r * step of the planes.
struct Strip {
  const std::uint8_t* base;
  std::size_t step;
  std::size_t rows;

  std::uint8_t at(std::size_t r) const { return base[r * step]; }
};

// The number of rows from `r` on, at most `limit`, where the strip matches `source` XOR `mask`.
std::size_t matchLength(const Strip& strip, const std::uint8_t* source, std::size_t r,
                        std::size_t limit, std::uint8_t mask) {
  std::size_t n = 0;
  while (n < limit &&
         strip.at(r + n) == static_cast<std::uint8_t>(source[(r + n) * strip.step] ^ mask)) {
    ++n;
  }
  return n;
}

struct Choice {
  std::uint8_t code = 0xFF; // 0xFF: a literal
  std::size_t rows = 1;
  std::ptrdiff_t savings = 0; // output rows minus stream bytes, beyond a plain literal
  std::uint8_t mask = 0x00;
};

// Only a strictly greater saving replaces the best choice, so the earlier candidate wins a tie and
// a run that saves nothing leaves the literal in place. A fill of 3 rows costs 3 bytes and is
// passed over; one of 4 rows saves 1 and is taken.
void consider(Choice& best, std::uint8_t code, std::size_t rows, std::size_t cost,
              std::uint8_t mask = 0x00) {
  const std::ptrdiff_t savings =
      static_cast<std::ptrdiff_t>(rows) - static_cast<std::ptrdiff_t>(cost);
  if (savings > best.savings) best = Choice{code, rows, savings, mask};
}

} // namespace

std::vector<std::uint8_t> encodeVspPlanes(std::span<const std::uint8_t> planes, int columns,
                                          int rows, VspCodeCounts* counts) {
  std::vector<std::uint8_t> out;
  if (columns <= 0 || rows <= 0) return out;
  const std::size_t width = static_cast<std::size_t>(columns);
  const std::size_t height = static_cast<std::size_t>(rows);
  const std::size_t planeSize = width * height;
  assert(planes.size() >= 4 * planeSize);
  out.reserve(planeSize * 2);
  VspCodeCounts used{};

  for (std::size_t m = 0; m < width; ++m) {
    for (std::size_t k = 0; k < 4; ++k) {
      // With 2 columns and 3 rows, column 1 of plane 1 starts at 6 + 1 = 7 and its rows lie at 7,
      // 9 and 11.
      const Strip strip{planes.data() + k * planeSize + m, width, height};
      for (std::size_t r = 0; r < height;) {
        // The count byte holds rows - 1, so one code covers at most 256 rows.
        const std::size_t limit = std::min<std::size_t>(256, height - r);
        const std::uint8_t value = strip.at(r);
        Choice best;
        std::size_t same = 1;
        while (same < limit && strip.at(r + same) == value)
          ++same;
        consider(best, 0x01, same, 3);
        // Column 0 has no left neighbour: base - 1 would lie in the previous plane or before the
        // buffer.
        if (m > 0) consider(best, 0x00, matchLength(strip, strip.base - 1, r, limit, 0x00), 2);
        for (std::size_t source = 0; source < k; ++source) {
          const std::uint8_t* from = strip.base - (k - source) * planeSize;
          // The first byte settles the mask for the whole run. For value 0x0F, a source of 0xF0
          // matches inverted; a source of 0x10 inverts to 0xEF, so the length is 0 and the
          // candidate loses.
          const std::uint8_t mask = from[r * width] == value ? 0x00 : 0xFF;
          const std::size_t length = matchLength(strip, from, r, limit, mask);
          consider(best, static_cast<std::uint8_t>(0x03 + source), length, mask ? 3 : 2, mask);
        }
        if (height - r >= 4) {
          // Here the count byte holds pairs - 1, so a run may reach 512 rows. The 4 bytes pay off
          // from 3 pairs, which cover 6 rows and save 2.
          const std::size_t pairLimit = std::min<std::size_t>(256, (height - r) / 2);
          const std::uint8_t second = strip.at(r + 1);
          std::size_t pairs = 1;
          while (pairs < pairLimit && strip.at(r + 2 * pairs) == value &&
                 strip.at(r + 2 * pairs + 1) == second) {
            ++pairs;
          }
          consider(best, 0x02, 2 * pairs, 4);
        }

        switch (best.code) {
        case 0x00: out.insert(out.end(), {0x00, static_cast<std::uint8_t>(best.rows - 1)}); break;
        case 0x01:
          out.insert(out.end(), {0x01, static_cast<std::uint8_t>(best.rows - 1), value});
          break;
        case 0x02:
          out.insert(out.end(),
                     {0x02, static_cast<std::uint8_t>(best.rows / 2 - 1), value, strip.at(r + 1)});
          break;
        case 0x03:
        case 0x04:
        case 0x05:
          // The decoder clears its mask after a plane copy, so each inverted copy needs its own
          // prefix.
          if (best.mask != 0x00) {
            out.push_back(0x06);
            ++used[0x06];
          }
          out.insert(out.end(), {best.code, static_cast<std::uint8_t>(best.rows - 1)});
          break;
        default:
          // A bare byte below 0x08 would be read as a code.
          if (value < 0x08) {
            out.insert(out.end(), {0x07, value});
            ++used[0x07];
          } else {
            out.push_back(value);
            ++used[8];
          }
          break;
        }
        // Literals leave the code at 0xFF and were counted above.
        if (best.code <= 0x05) ++used[best.code];
        r += best.rows;
      }
    }
  }
  // Replaces the caller's counts; an empty image returns earlier and leaves them untouched.
  if (counts != nullptr) *counts = used;
  return out;
}

std::vector<std::uint8_t> makeVsp16File(std::span<const std::uint8_t> planes, int columns, int rows,
                                        std::span<const std::uint8_t> levels, std::uint16_t x0,
                                        std::uint16_t y0, std::uint16_t variant) {
  assert(levels.size() == 48);
  std::vector<std::uint8_t> file(58);
  writeU16le(file, 0, x0);
  writeU16le(file, 2, y0);
  writeU16le(file, 4, static_cast<std::uint16_t>(x0 + columns));
  writeU16le(file, 6, static_cast<std::uint16_t>(y0 + rows));
  writeU16le(file, 8, variant);
  std::copy(levels.begin(), levels.end(), file.begin() + 10);
  const std::vector<std::uint8_t> stream = encodeVspPlanes(planes, columns, rows);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

std::vector<std::uint8_t> makeVsp256File(std::span<const std::uint8_t> pixels, int width,
                                         int height, std::span<const std::uint8_t> palette,
                                         std::uint16_t x0, std::uint16_t y0) {
  assert(palette.size() == 768);
  // The bytes between the header words and the palette, 10 to 31, stay zero.
  std::vector<std::uint8_t> file(800);
  writeU16le(file, 0, x0);
  writeU16le(file, 2, y0);
  writeU16le(file, 4, static_cast<std::uint16_t>(x0 + width - 1));
  writeU16le(file, 6, static_cast<std::uint16_t>(y0 + height - 1));
  writeU16le(file, 8, 1);
  std::copy(palette.begin(), palette.end(), file.begin() + 32);
  const std::vector<std::uint8_t> stream = encodeRuns8(pixels, width, height);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

} // namespace quorvex::testkit
