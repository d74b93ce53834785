/*
 * Turns pixels into PMS streams and wraps such streams in PMS files. Both encoders walk each row
 * from the left, measure the kinds of run at the current position, write the longest and step past
 * it; when none reaches its minimum length, a single pixel goes out. The measuring helpers are
 * bounded by what is left of the row, so no code crosses a row's end. The makePmsFile overloads
 * feed an encoder's stream to assemblePmsFile, and the pixel type selects the depth, 8 or 16.
 */
#include "support/pms_encoder.h"

#include <algorithm>
#include <cstddef>

namespace quorvex::testkit {
namespace {

// How many of the first `limit` elements of a and b are equal, from the start.
template <typename T> std::size_t matchLength(const T* a, const T* b, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && a[n] == b[n])
    ++n;
  return n;
}

// How many of the first `limit` elements equal the first.
template <typename T> std::size_t sameLength(const T* a, std::size_t limit) {
  // Starts at 1 without a comparison, so limit must be at least 1; the encoders call it only with
  // pixels left in the row.
  std::size_t n = 1;
  while (n < limit && a[n] == a[0])
    ++n;
  return n;
}

// How many times the pair a[0], a[1] repeats from the start, within `limit` elements.
template <typename T> std::size_t pairCount(const T* a, std::size_t limit) {
  // The first pair is counted unread, so callers ask only when at least 4 or 6 elements are left.
  // With a limit of 7, n stops at 3, since a fourth pair would need element 7.
  std::size_t n = 1;
  while (2 * n + 1 < limit && a[2 * n] == a[0] && a[2 * n + 1] == a[1])
    ++n;
  return n;
}

void put(std::vector<std::uint8_t>& out, std::uint16_t pixel) {
  out.push_back(static_cast<std::uint8_t>(pixel));
  out.push_back(static_cast<std::uint8_t>(pixel >> 8));
}

// The run limits in the encoders keep each count within 0 to 255, so this cast loses nothing.
std::uint8_t byteOf(std::size_t value) { return static_cast<std::uint8_t>(value); }

// The shared byte and the own byte of the packed pixel form.
std::uint8_t sharedBitsOf(std::uint16_t p) {
  // 0x1234 gives 0x0D here and 0x84 in ownBitsOf; the two bytes hold all 16 bits between them.
  return static_cast<std::uint8_t>((p >> 13 & 7) << 5 | (p >> 9 & 3) << 3 | (p >> 2 & 7));
}
std::uint8_t ownBitsOf(std::uint16_t p) {
  return static_cast<std::uint8_t>((p >> 11 & 3) << 6 | (p >> 5 & 0xF) << 2 | (p & 3));
}

} // namespace

std::vector<std::uint8_t> encodeRuns8(std::span<const std::uint8_t> pixels, int width, int height) {
  std::vector<std::uint8_t> out;
  // Must come before the casts, which would turn a negative size into a huge one.
  if (width <= 0 || height <= 0) return out;
  const std::size_t w = static_cast<std::size_t>(width);
  out.reserve(pixels.size() + pixels.size() / 8 + 16);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = pixels.data() + y * w;
    std::size_t x = 0;
    while (x < w) {
      const std::size_t left = w - x;
      // The longest run wins; on a tie the cheaper code (the order below).
      std::size_t best = 0;
      std::uint8_t code = 0;
      // 258 is 255 + 3, the most that a count byte holding the length less 3 can express.
      const std::size_t above =
          y >= 1 ? matchLength(row + x, row + x - w, std::min(left, std::size_t{258})) : 0;
      if (above >= 3) best = above, code = 0xFF;
      const std::size_t above2 =
          y >= 2 ? matchLength(row + x, row + x - 2 * w, std::min(left, std::size_t{258})) : 0;
      if (above2 >= 3 && above2 > best) best = above2, code = 0xFE;
      const std::size_t same = sameLength(row + x, std::min(left, std::size_t{259}));
      // The strict comparison leaves an equally long row copy in place, which takes 2 bytes
      // against 3.
      if (same >= 4 && same > best) best = same, code = 0xFD;
      // 516 elements are 258 pairs, and 258 - 3 = 255 fills the count byte. Pairs can win on a
      // uniform stretch longer than 259, where FD stops.
      const std::size_t pairs =
          left >= 6 ? pairCount(row + x, std::min(left, std::size_t{516})) : 0;
      if (pairs >= 3 && 2 * pairs > best) best = 2 * pairs, code = 0xFC;
      switch (code) {
      case 0xFF:
      case 0xFE: out.insert(out.end(), {code, byteOf(best - 3)}); break;
      case 0xFD: out.insert(out.end(), {code, byteOf(best - 4), row[x]}); break;
      case 0xFC: out.insert(out.end(), {code, byteOf(best / 2 - 3), row[x], row[x + 1]}); break;
      default: {
        // F9 to FB stand for themselves here; only F8 and FC to FF need the escape.
        const std::uint8_t v = row[x];
        if (v == 0xF8 || v >= 0xFC) out.push_back(0xF8);
        out.push_back(v);
        // No code was chosen, so best is still 0; without this the loop would not move on.
        best = 1;
      }
      }
      x += best;
    }
  }
  return out;
}

std::vector<std::uint8_t> encodePms16(std::span<const std::uint16_t> pixels, int width,
                                      int height) {
  std::vector<std::uint8_t> out;
  if (width <= 0 || height <= 0) return out;
  const std::size_t w = static_cast<std::size_t>(width);
  out.reserve(2 * pixels.size() + pixels.size() / 4 + 16);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint16_t* row = pixels.data() + y * w;
    std::size_t x = 0;
    while (x < w) {
      const std::size_t left = w - x;
      std::size_t best = 0;
      std::uint8_t code = 0;
      // Counts start one lower than in the 8-bit stream: 2 for row copies and pairs, 3 for a run
      // of one pixel, hence the limits 257, 2 * 257 = 514 and 258.
      const std::size_t above =
          y >= 1 ? matchLength(row + x, row + x - w, std::min(left, std::size_t{257})) : 0;
      if (above >= 2) best = above, code = 0xFF;
      const std::size_t above2 =
          y >= 2 ? matchLength(row + x, row + x - 2 * w, std::min(left, std::size_t{257})) : 0;
      if (above2 >= 2 && above2 > best) best = above2, code = 0xFE;
      const std::size_t same = sameLength(row + x, std::min(left, std::size_t{258}));
      if (same >= 3 && same > best) best = same, code = 0xFD;
      const std::size_t pairs =
          left >= 4 ? pairCount(row + x, std::min(left, std::size_t{514})) : 0;
      if (pairs >= 2 && 2 * pairs > best) best = 2 * pairs, code = 0xFC;
      std::size_t packed = 1;
      const std::uint8_t shared = sharedBitsOf(row[x]);
      while (packed < std::min(left, std::size_t{256}) && sharedBitsOf(row[x + packed]) == shared)
        ++packed;
      // A packed run costs 3 bytes plus one per pixel: 5 for two pixels against 4 as plain
      // literals, but 6 against 6 for three, so shorter runs are left out.
      if (packed >= 3 && packed > best) best = packed, code = 0xF9;
      if (best == 0) {
        // One pixel: a diagonal copy costs one byte, a literal two or three.
        best = 1;
        // The column checks keep the read in the row above: at x = 0, index x - 1 would fall
        // before that row, and at y = 1 even before the buffer.
        if (y >= 1 && x + 1 < w && row[x] == (row - w)[x + 1]) {
          code = 0xFA;
        } else if (y >= 1 && x >= 1 && row[x] == (row - w)[x - 1]) {
          code = 0xFB;
        }
      }
      switch (code) {
      case 0xFF:
      case 0xFE: out.insert(out.end(), {code, byteOf(best - 2)}); break;
      case 0xFD:
        out.insert(out.end(), {code, byteOf(best - 3)});
        put(out, row[x]);
        break;
      case 0xFC:
        out.insert(out.end(), {code, byteOf(best / 2 - 2)});
        put(out, row[x]);
        put(out, row[x + 1]);
        break;
      case 0xF9:
        out.insert(out.end(), {code, byteOf(best - 1), shared});
        for (std::size_t i = 0; i < best; ++i)
          out.push_back(ownBitsOf(row[x + i]));
        break;
      case 0xFA:
      case 0xFB: out.push_back(code); break;
      default:
        if ((row[x] & 0xFF) >= 0xF8) out.push_back(0xF8);
        put(out, row[x]);
      }
      x += best;
    }
  }
  return out;
}

std::vector<std::uint8_t> assemblePmsFile(std::uint16_t depth, std::int32_t width,
                                          std::int32_t height, std::span<const std::uint8_t> stream,
                                          std::span<const std::uint8_t> palette) {
  const std::size_t headerSize = 40;
  const std::size_t paletteSize = depth == 8 ? 768 : 0;
  // Zero-filled, so header fields not set below, and the tail of a short palette, stay 0.
  std::vector<std::uint8_t> file(headerSize + paletteSize);
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    file[at] = static_cast<std::uint8_t>(v);
    file[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
      file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  file[0] = 'P';
  file[1] = 'M';
  put16(2, 1);
  put16(6, depth);
  put32(24, static_cast<std::uint32_t>(width));
  put32(28, static_cast<std::uint32_t>(height));
  // The stream's offset: 40 + 768 = 808 with a palette, 40 without.
  put32(32, static_cast<std::uint32_t>(headerSize + paletteSize));
  put32(36, paletteSize != 0 ? static_cast<std::uint32_t>(headerSize) : 0);
  // Palette bytes beyond 768 are ignored, and at 16 bits nothing is copied.
  std::copy_n(palette.begin(), std::min(palette.size(), paletteSize),
              file.begin() + static_cast<std::ptrdiff_t>(headerSize));
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

std::vector<std::uint8_t> makePmsFile(std::span<const std::uint8_t> pixels, int width, int height,
                                      std::span<const std::uint8_t> palette) {
  return assemblePmsFile(8, width, height, encodeRuns8(pixels, width, height), palette);
}

std::vector<std::uint8_t> makePmsFile(std::span<const std::uint16_t> pixels, int width,
                                      int height) {
  return assemblePmsFile(16, width, height, encodePms16(pixels, width, height));
}

} // namespace quorvex::testkit
