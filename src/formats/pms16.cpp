#include "formats/pms16.h"

#include "formats/work_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorvex {
namespace {

// The packed pixel of F9: the shared byte g holds the top bits of each component, the
// pixel's own byte b the low bits (R = g7-5 b7-6, G = g4-3 b5-2, B = g2-0 b1-0).
constexpr std::uint8_t packedLow(std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((b & 0x1C) << 3 | (g & 0x07) << 2 | (b & 0x03));
}
constexpr std::uint8_t packedHigh(std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((g & 0xE0) | (b & 0xC0) >> 3 | (g & 0x18) >> 2 |
                                   (b & 0x20) >> 5);
}

// The number of pixels, of the four in `word` (stream order, low byte first), before the
// first whose low byte is F8 or above: bit 7 of each low byte of `high` is the AND of that
// byte's top five bits, a shift by up to 4 keeping each tested bit inside its byte.
inline std::size_t pixelsBelowF8(std::uint64_t word) {
  constexpr bool little = std::endian::native == std::endian::little;
  constexpr std::uint64_t lowBytes = little ? 0x0080008000800080u : 0x8000800080008000u;
  const std::uint64_t high = word & word << 1 & word << 2 & word << 3 & word << 4 & lowBytes;
  if (high == 0) return 4;
  return static_cast<std::size_t>(little ? std::countr_zero(high) : std::countl_zero(high)) / 16;
}

// `count` packed pixels made from the shared byte g and their own bytes.
inline void putPacked(std::uint8_t* out, std::uint8_t g, const std::uint8_t* own,
                      std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = packedLow(g, own[i]);
    out[2 * i + 1] = packedHigh(g, own[i]);
  }
}

} // namespace

bool decodePms16(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work) {
  if (width <= 0 || height <= 0) return true;
  const std::size_t rowPixels = static_cast<std::size_t>(width);
  const std::size_t rowBytes = 2 * rowPixels;
  if (stride < rowBytes) return false;
  const std::uint8_t* const in = stream.data();
  const std::size_t inEnd = stream.size();
  std::uint8_t* const out = work.data();
  const std::size_t end = work.size();
  std::size_t ip = 0; // input position
  std::size_t o = 0;  // output position, in bytes

  for (std::int32_t y = 0; y < height; ++y) {
    // A run that went past the previous row's end has pushed this row's start along; once
    // the start lies past the buffer, no row that is left has a byte to write.
    if (o >= end) return true;
    std::size_t x = 0; // in pixels
    while (x < rowPixels) {
      if (ip == inEnd) return false;
      const std::uint8_t code = in[ip];
      std::size_t run = 0; // in pixels
      switch (code) {
      case 0xF8: // F8 lo hi: the pixel (lo, hi)
        if (3 > inEnd - ip) return false;
        if (!patternRun(work, o, 2, in + ip + 1, 2)) return true;
        run = 1;
        ip += 3;
        break;
      case 0xF9: { // F9 n g b0 .. bn: n + 1 packed pixels
        if (3 > inEnd - ip) return false;
        run = std::size_t{in[ip + 1]} + 1;
        if (run > inEnd - ip - 3) return false;
        const std::uint8_t g = in[ip + 2];
        const std::uint8_t* own = in + ip + 3;
        const std::size_t count = std::min(run, (end - o) / 2);
        putPacked(out + o, g, own, count);
        if (count < run) {
          // The buffer ends inside a pixel when its size is odd: its low byte still fits.
          if (o + 2 * count < end) out[o + 2 * count] = packedLow(g, own[count]);
          return true;
        }
        ip += 3 + run;
        break;
      }
      case 0xFA: // FA: the pixel one to the right in the row above
        if (!copyRun(work, o, 2, stride - 2)) return true;
        run = 1;
        ip += 1;
        break;
      case 0xFB: // FB: the pixel one to the left in the row above
        if (!copyRun(work, o, 2, stride + 2)) return true;
        run = 1;
        ip += 1;
        break;
      case 0xFC: // FC n a0 a1 b0 b1: the pixel pair a, b, n + 2 times
        if (6 > inEnd - ip) return false;
        run = 2 * (std::size_t{in[ip + 1]} + 2);
        if (!patternRun(work, o, 2 * run, in + ip + 2, 4)) return true;
        ip += 6;
        break;
      case 0xFD: // FD n lo hi: the pixel (lo, hi), n + 3 times
        if (4 > inEnd - ip) return false;
        run = std::size_t{in[ip + 1]} + 3;
        if (in[ip + 2] == in[ip + 3]) {
          if (!fillRun(work, o, 2 * run, in[ip + 2])) return true;
        } else if (!patternRun(work, o, 2 * run, in + ip + 2, 2)) {
          return true;
        }
        ip += 4;
        break;
      case 0xFE: // FE n: n + 2 pixels from two rows up
        if (2 > inEnd - ip) return false;
        run = std::size_t{in[ip + 1]} + 2;
        if (!copyRun(work, o, 2 * run, 2 * stride)) return true;
        ip += 2;
        break;
      case 0xFF: // FF n: n + 2 pixels from the row above
        if (2 > inEnd - ip) return false;
        run = std::size_t{in[ip + 1]} + 2;
        if (!copyRun(work, o, 2 * run, stride)) return true;
        ip += 2;
        break;
      default: { // k h: the pixel (k, h); take every pixel that follows, up to the row's end
        if (2 > inEnd - ip) return false;
        const std::size_t room = std::min(rowPixels - x, (end - o) / 2); // whole pixels
        if (room == 0) {
          if (o < end) out[o] = code; // an odd-sized buffer ends inside this pixel
          return true;
        }
        // Literals, and the escapes and packed runs among them when they fit wholly in the
        // stream and the row; any other code, or one that does not fit, ends the loop.
        std::size_t from = ip; // input position
        std::size_t i = 0;     // pixels written
        while (i < room) {
          // Four literals at a time while four pixels are left in the stream and the row;
          // a word whose low bytes hold a code gives the pixels before it.
          if (4 <= room - i && 8 <= inEnd - from) {
            std::uint64_t word;
            std::memcpy(&word, in + from, 8);
            const std::size_t plain = pixelsBelowF8(word);
            storeLeading(out + o + 2 * i, word, plain == 4 ? 8 : 2 * plain);
            from += 2 * plain;
            i += plain;
            if (plain == 4) continue;
          }
          if (from == inEnd) break;
          const std::uint8_t next = in[from];
          const std::size_t left = inEnd - from;
          if (next < 0xF8 && 2 <= left) {
            out[o + 2 * i] = next;
            out[o + 2 * i + 1] = in[from + 1];
            from += 2;
            i += 1;
          } else if (next == 0xF8 && 3 <= left) {
            out[o + 2 * i] = in[from + 1];
            out[o + 2 * i + 1] = in[from + 2];
            from += 3;
            i += 1;
          } else if (next == 0xF9 && 3 <= left && std::size_t{in[from + 1]} + 1 <= left - 3 &&
                     std::size_t{in[from + 1]} + 1 <= room - i) {
            const std::size_t packed = std::size_t{in[from + 1]} + 1;
            putPacked(out + o + 2 * i, in[from + 2], in + from + 3, packed);
            from += 3 + packed;
            i += packed;
          } else {
            break;
          }
        }
        run = i;
        ip = from;
        break;
      }
      }
      o += 2 * run;
      x += run;
    }
    o = skipPadding(work, o, stride - rowBytes);
  }
  return true;
}

} // namespace quorvex
