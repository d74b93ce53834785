/*
 * Turns pixels or bit planes into compressed streams by trying, at each position, the codes that
 * fit there. Each encoder starts from a literal as the best Choice, passes every usable run or
 * copy to consider, writes the winner and moves on by what it covers, so each step advances by at
 * least one. Lengths are bounded by what is left of the row or strip. A caller's CodeCoverage is
 * added to and not cleared, so one table can sum several pictures.
 */
#include "support/greedy_encoders.h"

#include <algorithm>

namespace quorvex::testkit {
namespace {

// A candidate code at one position: the output it covers (pixels or rows) and its bytes.
struct Choice {
  std::size_t covers = 0;
  std::size_t bytes = 0;
  // Not always the byte written: 0x00 in the PMS encoders and 0x08 in the plane encoder mark a
  // literal, and 0x10 to 0x12 stand for an inverted plane copy.
  std::uint8_t code = 0;
};

// The most coverage wins; of equal coverage, the fewer stream bytes.
void consider(Choice& best, Choice candidate) {
  // Both comparisons are strict, so on a full tie the earlier candidate stays; that is why a copy
  // from one row up beats an equal one from two rows up.
  if (candidate.covers > best.covers ||
      (candidate.covers == best.covers && candidate.bytes < best.bytes)) {
    best = candidate;
  }
}

void count(CodeCoverage* coverage, std::uint8_t code, std::size_t output) {
  if (coverage != nullptr) (*coverage)[code] += output;
}

} // namespace

std::vector<std::uint8_t> greedyRuns8(std::span<const std::uint8_t> pixels, int width, int height,
                                      CodeCoverage* coverage) {
  std::vector<std::uint8_t> out;
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = pixels.data() + y * w;
    for (std::size_t x = 0; x < w;) {
      const std::size_t left = w - x;
      const std::uint8_t v = row[x];
      // F8 is the escape and FC to FF are codes, so these values need F8 in front; F9 to FB are
      // plain pixels in this stream.
      const bool escaped = v == 0xF8 || v >= 0xFC;
      Choice best{1, escaped ? 2u : 1u, 0x00};
      // FD n a: a, n + 4 times
      std::size_t same = 1;
      // The count byte holds the length less 4, so 255 + 4 = 259 is the longest run and 4 the
      // shortest.
      while (same < std::min<std::size_t>(left, 259) && row[x + same] == v)
        ++same;
      if (same >= 4) consider(best, {same, 3, 0xFD});
      // FC n a b: the pair, n + 3 times
      if (left >= 6) {
        std::size_t pairs = 1;
        // Needs a whole further pair inside the row. A row of 300 equal pixels goes to this code:
        // FD stops at 259, while 150 pairs cover all 300 and are written as 150 - 3 = 147.
        while (pairs < 258 && 2 * pairs + 2 <= left && row[x + 2 * pairs] == row[x] &&
               row[x + 2 * pairs + 1] == row[x + 1])
          ++pairs;
        if (pairs >= 3) consider(best, {2 * pairs, 4, 0xFC});
      }
      // FF n, FE n: n + 3 bytes from one or two rows up
      for (std::size_t up = 1; up <= 2; ++up) {
        // There are no rows above the image, so the top row gets no copies and the second only FF.
        if (y < up) continue;
        const std::uint8_t* above = row - up * w;
        std::size_t n = 0;
        while (n < std::min<std::size_t>(left, 258) && row[x + n] == above[x + n])
          ++n;
        if (n >= 3) consider(best, {n, 2, static_cast<std::uint8_t>(up == 1 ? 0xFF : 0xFE)});
      }
      switch (best.code) {
      case 0xFD:
        out.insert(out.end(), {0xFD, static_cast<std::uint8_t>(best.covers - 4), v});
        break;
      case 0xFC:
        out.insert(out.end(),
                   {0xFC, static_cast<std::uint8_t>(best.covers / 2 - 3), row[x], row[x + 1]});
        break;
      case 0xFF:
      case 0xFE:
        out.insert(out.end(), {best.code, static_cast<std::uint8_t>(best.covers - 3)});
        break;
      default:
        if (escaped) out.push_back(0xF8);
        out.push_back(v);
        break;
      }
      count(coverage, best.code, best.covers);
      x += best.covers;
    }
  }
  return out;
}

std::vector<std::uint8_t> greedyPms16(std::span<const std::uint16_t> pixels, int width, int height,
                                      CodeCoverage* coverage) {
  // The bits of a pixel that F9's shared byte gives: R's top 3, G's top 2, B's top 3.
  const auto shared = [](std::uint16_t p) {
    return static_cast<std::uint8_t>((p >> 13 & 7) << 5 | (p >> 9 & 3) << 3 | (p >> 2 & 7));
  };
  // The other 8 bits: R's low 2, G's low 4, B's low 2, so both bytes together keep the whole
  // pixel. 0x8410 splits into shared 0x94 and own 0x00.
  const auto own = [](std::uint16_t p) {
    return static_cast<std::uint8_t>((p >> 11 & 3) << 6 | (p >> 5 & 15) << 2 | (p & 3));
  };
  std::vector<std::uint8_t> out;
  const auto w = static_cast<std::size_t>(width);
  const auto put = [&out](std::uint16_t p) {
    out.push_back(static_cast<std::uint8_t>(p));
    out.push_back(static_cast<std::uint8_t>(p >> 8));
  };
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint16_t* row = pixels.data() + y * w;
    for (std::size_t x = 0; x < w;) {
      const std::size_t left = w - x;
      const std::uint16_t p = row[x];
      // A literal goes out low byte first, where a code would stand, so the low byte alone decides
      // on the escape.
      const bool escaped = (p & 0xFF) >= 0xF8;
      Choice best{1, escaped ? 3u : 2u, 0x00};
      // F9 n g b..: pixels that share g
      std::size_t packed = 1;
      while (packed < std::min<std::size_t>(left, 256) && shared(row[x + packed]) == shared(p))
        ++packed;
      // One pixel costs 4 bytes here and loses to the literal. Two cost 5 against 4 for two
      // unescaped literals, yet beat a single literal, because coverage is weighed first.
      consider(best, {packed, 3 + packed, 0xF9});
      // FA, FB: the pixel above and to the right or left, inside the image
      if (y >= 1 && x + 1 < w && (row - w)[x + 1] == p) consider(best, {1, 1, 0xFA});
      if (y >= 1 && x >= 1 && (row - w)[x - 1] == p) consider(best, {1, 1, 0xFB});
      // FD n lo hi: the pixel n + 3 times
      std::size_t same = 1;
      while (same < std::min<std::size_t>(left, 258) && row[x + same] == p)
        ++same;
      if (same >= 3) consider(best, {same, 4, 0xFD});
      // FC n a b: the pixel pair n + 2 times
      if (left >= 4) {
        std::size_t pairs = 1;
        while (pairs < 257 && 2 * pairs + 2 <= left && row[x + 2 * pairs] == row[x] &&
               row[x + 2 * pairs + 1] == row[x + 1])
          ++pairs;
        if (pairs >= 2) consider(best, {2 * pairs, 6, 0xFC});
      }
      // FF n, FE n: n + 2 pixels from one or two rows up
      for (std::size_t up = 1; up <= 2; ++up) {
        if (y < up) continue;
        const std::uint16_t* above = row - up * w;
        std::size_t n = 0;
        while (n < std::min<std::size_t>(left, 257) && row[x + n] == above[x + n])
          ++n;
        if (n >= 2) consider(best, {n, 2, static_cast<std::uint8_t>(up == 1 ? 0xFF : 0xFE)});
      }
      switch (best.code) {
      case 0xF9:
        out.insert(out.end(), {0xF9, static_cast<std::uint8_t>(best.covers - 1), shared(p)});
        for (std::size_t i = 0; i < best.covers; ++i)
          out.push_back(own(row[x + i]));
        break;
      case 0xFA:
      case 0xFB: out.push_back(best.code); break;
      case 0xFD:
        out.insert(out.end(), {0xFD, static_cast<std::uint8_t>(best.covers - 3)});
        put(p);
        break;
      case 0xFC:
        out.insert(out.end(), {0xFC, static_cast<std::uint8_t>(best.covers / 2 - 2)});
        put(row[x]);
        put(row[x + 1]);
        break;
      case 0xFF:
      case 0xFE:
        out.insert(out.end(), {best.code, static_cast<std::uint8_t>(best.covers - 2)});
        break;
      default:
        if (escaped) out.push_back(0xF8);
        put(p);
        break;
      }
      count(coverage, best.code, 2 * best.covers);
      x += best.covers;
    }
  }
  return out;
}

std::vector<std::uint8_t> greedyVspPlanes(std::span<const std::uint8_t> planes, int columns,
                                          int rows, CodeCoverage* coverage) {
  std::vector<std::uint8_t> out;
  const auto w = static_cast<std::size_t>(columns);
  const auto h = static_cast<std::size_t>(rows);
  const auto at = [&](std::size_t k, std::size_t r, std::size_t m) {
    return planes[k * w * h + r * w + m];
  };
  // The stream runs down one column of one plane at a time, through the four planes and then on to
  // the next column. Copies therefore read only strips written earlier: the same plane one column
  // to the left, or a lower plane of the same column.
  for (std::size_t m = 0; m < w; ++m) {
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t r = 0; r < h;) {
        const std::size_t left = h - r;
        const std::uint8_t v = at(k, r, m);
        // Bytes below 8 are codes or the 07 escape, so such a value takes two bytes.
        Choice best{1, v < 8 ? 2u : 1u, 0x08};
        // 01 n b: b, n + 1 times
        std::size_t same = 1;
        while (same < std::min<std::size_t>(left, 256) && at(k, r + same, m) == v)
          ++same;
        if (same >= 2) consider(best, {same, 3, 0x01});
        // 02 n a b: the pair, n + 1 times
        if (left >= 2) {
          std::size_t pairs = 1;
          while (pairs < 256 && 2 * pairs + 2 <= left && at(k, r + 2 * pairs, m) == v &&
                 at(k, r + 2 * pairs + 1, m) == at(k, r + 1, m))
            ++pairs;
          // No minimum is needed: a lone pair covers 2 bytes for 4 and beats a single literal,
          // while two equal bytes go to 01, which covers the same for 3.
          consider(best, {2 * pairs, 4, 0x02});
        }
        // 00 n: from the column to the left
        if (m >= 1) {
          std::size_t n = 0;
          while (n < std::min<std::size_t>(left, 256) && at(k, r + n, m) == at(k, r + n, m - 1))
            ++n;
          // A copy of one byte costs 2 and so cannot displace a literal, which costs at most 2;
          // from two bytes on it can win.
          if (n >= 1) consider(best, {n, 2, 0x00});
        }
        // 03-05 n: from an earlier plane, or (06 first) its inverse
        for (std::size_t source = 0; source < k; ++source) {
          // XOR with 0xFF flips every bit, so the same loop measures both the plain and the
          // inverted copy.
          for (const std::uint8_t mask : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            std::size_t n = 0;
            while (n < std::min<std::size_t>(left, 256) &&
                   at(k, r + n, m) == static_cast<std::uint8_t>(at(source, r + n, m) ^ mask))
              ++n;
            if (n >= 1) {
              consider(best, {n, mask == 0 ? 2u : 3u,
                              static_cast<std::uint8_t>(mask == 0 ? 3 + source : 0x10 + source)});
            }
          }
        }
        switch (best.code) {
        case 0x01:
          out.insert(out.end(), {0x01, static_cast<std::uint8_t>(best.covers - 1), v});
          break;
        case 0x02:
          out.insert(out.end(),
                     {0x02, static_cast<std::uint8_t>(best.covers / 2 - 1), v, at(k, r + 1, m)});
          break;
        case 0x00: out.insert(out.end(), {0x00, static_cast<std::uint8_t>(best.covers - 1)}); break;
        case 0x03:
        case 0x04:
        case 0x05:
          out.insert(out.end(), {best.code, static_cast<std::uint8_t>(best.covers - 1)});
          break;
        case 0x10:
        case 0x11:
        case 0x12: // the inverted plane copy: 06, then the copy
          // An inverted copy of 3 bytes from plane 1 has code 0x11 and is written 06 04 02.
          out.insert(out.end(), {0x06, static_cast<std::uint8_t>(best.code - 0x10 + 3),
                                 static_cast<std::uint8_t>(best.covers - 1)});
          break;
        default:
          if (v < 8) out.push_back(0x07);
          out.push_back(v);
          break;
        }
        // An inverted copy counts as its plane copy; literals under 0x08.
        count(coverage,
              best.code >= 0x10 ? static_cast<std::uint8_t>(best.code - 0x10 + 3) : best.code,
              best.covers);
        r += best.covers;
      }
    }
  }
  return out;
}

} // namespace quorvex::testkit
