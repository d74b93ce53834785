#include "formats/pixel_kernels.h"

#include "formats/pixel_kernels_x86.h"
#include "formats/runs8_loop.h"
#include "formats/work_runs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

namespace quorvex {
namespace {

// F9, FA and FB are commands only in the 16-bit stream; in the 8-bit one they are pixels.
constexpr bool isLiteral8(std::uint8_t code) { return code < 0xF8 || (code > 0xF8 && code < 0xFC); }

// The number of bytes, in stream order, before the first of the eight that is F8 or above
// (8 when none is): bit 7 of each byte of `high` is the AND of that byte's top five bits,
// a shift by up to 4 keeping each tested bit inside its byte.
inline std::size_t bytesBelowF8(std::uint64_t word) {
  const std::uint64_t high =
      word & word << 1 & word << 2 & word << 3 & word << 4 & 0x8080808080808080u;
  if (high == 0) return 8;
  constexpr bool little = std::endian::native == std::endian::little;
  return static_cast<std::size_t>(little ? std::countr_zero(high) : std::countl_zero(high)) / 8;
}

// The number of pixels, of the four in `word` (stream order, low byte first), before the
// first whose low byte is F8 or above, as bytesBelowF8 tests it.
inline std::size_t pixelsBelowF8(std::uint64_t word) {
  constexpr bool little = std::endian::native == std::endian::little;
  constexpr std::uint64_t lowBytes = little ? 0x0080008000800080u : 0x8000800080008000u;
  const std::uint64_t high = word & word << 1 & word << 2 & word << 3 & word << 4 & lowBytes;
  if (high == 0) return 4;
  return static_cast<std::size_t>(little ? std::countr_zero(high) : std::countl_zero(high)) / 16;
}

// An RGB565 component (5 or 6 bits) widened to 8 by repeating its top bits below it, so
// that 0 stays 0 and the largest value becomes 255.
constexpr std::uint8_t widen5(unsigned c) { return static_cast<std::uint8_t>(c << 3 | c >> 2); }
constexpr std::uint8_t widen6(unsigned c) { return static_cast<std::uint8_t>(c << 2 | c >> 4); }

// The widened pixel B, G, R as the low three bytes of a value.
constexpr std::uint32_t widened(unsigned p) {
  return widen5(p & 0x1F) | std::uint32_t{widen6(p >> 5 & 0x3F)} << 8 |
         std::uint32_t{widen5(p >> 11)} << 16;
}

// The widened pixel is the sum of one entry for its low byte and one for its high byte: B
// comes from the low byte alone, R from the high byte alone, and the bits of G that each
// byte gives land on bits of their own (2 to 4 from the low byte, 0, 1 and 5 to 7 from the
// high one).
struct WideningTables {
  std::array<std::uint32_t, 256> low{};
  std::array<std::uint32_t, 256> high{};
};

constexpr WideningTables wideningTables = [] {
  WideningTables tables;
  for (unsigned v = 0; v < 256; ++v) {
    tables.low[v] = widened(v);
    tables.high[v] = widened(v << 8);
  }
  return tables;
}();

static_assert(widened(0xFFFF) == 0xFFFFFF && widened(0xF800) == 0xFF0000 &&
              widened(0x07E0) == 0x00FF00 && widened(0x0821) == 0x080408);

std::uint32_t widenedAt(const std::uint8_t* pixel) {
  return wideningTables.low[pixel[0]] + wideningTables.high[pixel[1]];
}

// The 8-bit loop's 32-byte stores from words, which the compiler may join into vectors.
struct PlainStores {
  static void fill(std::uint8_t* out, std::uint8_t value) { std::memset(out, value, 32); }
  static void pairs(std::uint8_t* out, const std::uint8_t* pair) {
    const std::uint64_t word = patternWord(pair, 2);
    for (std::size_t at = 0; at < 32; at += 8)
      std::memcpy(out + at, &word, 8);
  }
  static void copy(std::uint8_t* out, const std::uint8_t* from) { std::memcpy(out, from, 32); }
  // A bit 7 in each byte that is F8 or FC-FF: the top six bits all set, or the byte
  // equal to F8 (a zero after the XOR, found without carries between the bytes).
  static std::uint32_t stops(const std::uint8_t* in) {
    std::uint32_t mask = 0;
    for (std::size_t at = 0; at < 32; at += 8) {
      std::uint64_t w;
      std::memcpy(&w, in + at, 8);
      constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu, high = 0x8080808080808080u;
      const std::uint64_t run = w & w << 1 & w << 2 & w << 3 & w << 4 & w << 5 & high;
      const std::uint64_t x = w ^ 0xF8F8F8F8F8F8F8F8u;
      const std::uint64_t escape = ~(((x & low7) + low7) | x) & high;
      const std::uint64_t bits = run | escape;
      constexpr bool little = std::endian::native == std::endian::little;
      for (std::size_t i = 0; i < 8; ++i)
        mask |= static_cast<std::uint32_t>(bits >> (8 * (little ? i : 7 - i) + 7) & 1) << (at + i);
    }
    return mask;
  }
  static void literals(std::uint8_t* out, const std::uint8_t* in) { std::memcpy(out, in, 32); }
  static void copyLong(std::uint8_t* out, const std::uint8_t* from, std::size_t length) {
    for (std::size_t done = 0; done < length; done += 32)
      std::memcpy(out + done, from + done, 32);
  }
};

constexpr PixelKernels plainKernels{
    KernelLevel::Plain, literals8Plain,    runs8Plain, literals16Plain,    packed16Plain,
    widen565Plain,      pack16ColourPlain, nullptr,    planeLiteralsPlain, nullptr};

// The table of a level, or nothing where this build lacks it.
const PixelKernels* kernelsOf(KernelLevel level) {
  switch (level) {
  case KernelLevel::Plain: return &plainKernels;
#if QUORVEX_X86_KERNELS
  case KernelLevel::Sse2: return &sse2Kernels;
  case KernelLevel::Ssse3: return &ssse3Kernels;
  case KernelLevel::Avx2: return &avx2Kernels;
#else
  default: return nullptr;
#endif
  }
  return nullptr;
}

// What the processor has: the only place that asks it.
KernelLevel detectLevel() {
#if QUORVEX_X86_KERNELS
  __builtin_cpu_init();
  // The AVX2 forms use BMI1, BMI2 and POPCNT as well, which every processor with AVX2 has.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
    return KernelLevel::Avx2;
  if (__builtin_cpu_supports("ssse3")) return KernelLevel::Ssse3;
  if (__builtin_cpu_supports("sse2")) return KernelLevel::Sse2;
#endif
  return KernelLevel::Plain;
}

KernelLevel detectedLevel() {
  static const KernelLevel level = detectLevel();
  return level;
}

std::atomic<const PixelKernels*>& kernelsInUse() {
  static std::atomic<const PixelKernels*> inUse{kernelsOf(detectedLevel())};
  return inUse;
}

} // namespace

const PixelKernels& pixelKernels() { return *kernelsInUse().load(std::memory_order_relaxed); }

KernelLevel bestKernelLevel() { return detectedLevel(); }

bool useKernelLevel(KernelLevel level) {
  if (static_cast<int>(level) > static_cast<int>(detectedLevel())) return false;
  const PixelKernels* kernels = kernelsOf(level);
  if (kernels == nullptr) return false;
  kernelsInUse().store(kernels, std::memory_order_relaxed);
  return true;
}

const char* kernelLevelName(KernelLevel level) {
  switch (level) {
  case KernelLevel::Plain: return "plain";
  case KernelLevel::Sse2: return "SSE2";
  case KernelLevel::Ssse3: return "SSSE3";
  case KernelLevel::Avx2: return "AVX2";
  }
  return "?";
}

LiteralTake literals8Plain(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                           std::size_t room) {
  std::size_t from = 0; // stream bytes taken
  std::size_t i = 0;    // pixels written
  while (i < room && from < available) {
    // Eight pixels at a time while eight bytes of the stream and the room are left and none
    // of them is a code; a word that holds one goes byte by byte.
    if (8 <= room - i && 8 <= available - from) {
      std::uint64_t word;
      std::memcpy(&word, in + from, 8);
      const std::size_t plain = bytesBelowF8(word);
      storeLeading(out + i, word, plain);
      if (plain == 8) {
        from += 8;
        i += 8;
        continue;
      }
      from += plain;
      i += plain;
    }
    const std::uint8_t next = in[from];
    if (isLiteral8(next)) {
      out[i] = next;
      from += 1;
    } else if (next == 0xF8 && 2 <= available - from) {
      out[i] = in[from + 1];
      from += 2;
    } else {
      break; // a run code, or an escape cut off by the stream's end
    }
    ++i;
  }
  return {i, from};
}

bool runs8Plain(std::span<const std::uint8_t> stream, std::size_t rowBytes, std::size_t height,
                std::size_t stride, std::span<std::uint8_t> work) {
  return decodeRuns8Steps<PlainStores>(stream, rowBytes, height, stride, work, literals8Plain);
}

LiteralTake literals16Plain(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                            std::size_t room) {
  std::size_t from = 0; // stream bytes taken
  std::size_t i = 0;    // pixels written
  while (i < room) {
    // Four literals at a time while four pixels are left in the stream and the room; a word
    // whose low bytes hold a code gives the pixels before it.
    if (4 <= room - i && 8 <= available - from) {
      std::uint64_t word;
      std::memcpy(&word, in + from, 8);
      const std::size_t plain = pixelsBelowF8(word);
      storeLeading(out + 2 * i, word, plain == 4 ? 8 : 2 * plain);
      from += 2 * plain;
      i += plain;
      if (plain == 4) continue;
    }
    if (from == available) break;
    const std::uint8_t next = in[from];
    const std::size_t left = available - from;
    if (next < 0xF8 && 2 <= left) {
      out[2 * i] = next;
      out[2 * i + 1] = in[from + 1];
      from += 2;
      i += 1;
    } else if (next == 0xF8 && 3 <= left) {
      out[2 * i] = in[from + 1];
      out[2 * i + 1] = in[from + 2];
      from += 3;
      i += 1;
    } else if (next == 0xF9 && 3 <= left && std::size_t{in[from + 1]} + 1 <= left - 3 &&
               std::size_t{in[from + 1]} + 1 <= room - i) {
      const std::size_t packed = std::size_t{in[from + 1]} + 1;
      packed16Plain(in[from + 2], in + from + 3, packed, out + 2 * i);
      from += 3 + packed;
      i += packed;
    } else {
      break;
    }
  }
  return {i, from};
}

void packed16Plain(std::uint8_t g, const std::uint8_t* own, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = packedLow(g, own[i]);
    out[2 * i + 1] = packedHigh(g, own[i]);
  }
}

void widen565Plain(const std::uint8_t* pixels, std::size_t count, std::uint8_t* out) {
  // Four pixels make twelve bytes: an 8-byte and a 4-byte store of little-endian words,
  // built in registers (assembled in memory, they would stall the load that follows).
  std::size_t x = 0;
  for (; std::endian::native == std::endian::little && 4 <= count - x;
       x += 4, pixels += 8, out += 12) {
    const std::uint64_t c0 = widenedAt(pixels), c1 = widenedAt(pixels + 2);
    const std::uint64_t c2 = widenedAt(pixels + 4), c3 = widenedAt(pixels + 6);
    const std::uint64_t first = c0 | c1 << 24 | c2 << 48;
    const auto last = static_cast<std::uint32_t>(c2 >> 16 | c3 << 8);
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &last, 4);
  }
  for (; x < count; ++x, pixels += 2, out += 3) {
    const std::uint32_t c = widenedAt(pixels);
    out[0] = static_cast<std::uint8_t>(c);
    out[1] = static_cast<std::uint8_t>(c >> 8);
    out[2] = static_cast<std::uint8_t>(c >> 16);
  }
}

void pack16ColourPlain(const std::uint8_t* first, std::size_t columnSize, std::size_t height,
                       std::size_t columns, std::uint8_t* pixels, std::size_t rowBytes,
                       std::size_t at) {
  for (std::size_t y = 0; y < height / 16 * 16; ++y) {
    std::uint8_t* row = pixels + (height - 1 - y) * rowBytes + at;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint8_t* column = first + c * columnSize;
      for (std::size_t pair = 0; pair < 4; ++pair) {
        unsigned packed = 0;
        for (unsigned j = 0; j < 2; ++j) { // the left pixel into the high nibble
          const unsigned bit = 7 - (2 * static_cast<unsigned>(pair) + j);
          unsigned index = 0;
          for (std::size_t k = 0; k < 4; ++k)
            index |= ((column[k * height + y] >> bit) & 1u) << k;
          packed |= index << (j == 0 ? 4 : 0);
        }
        row[4 * c + pair] = static_cast<std::uint8_t>(packed);
      }
    }
  }
}

// Eight stream bytes at a time while eight remain: all eight are stored (7 past the strip's
// rows at most), and the ones past the last literal taken are the caller's to write again.
LiteralTake planeLiteralsPlain(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                               std::size_t rows) {
  std::size_t o = 0;    // rows written
  std::size_t from = 0; // bytes taken, at least o
  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t ones = 0x0101010101010101;
      const std::uint8_t* next = in + from;
      std::uint8_t* target = out + o;
      const std::size_t wanted = rows - o;
      const std::size_t remaining = available - from;
      std::size_t n = 0;
      for (; n < wanted && 8 <= remaining - n; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, next + n, 8);
        std::memcpy(target + n, &word, 8);
        // A code byte 00-07 is one whose bits 3-7 are all 0. Bit 7 of the lowest such
        // byte is set in `codes`; a borrow can only mark bytes above it.
        const std::uint64_t high = word & (0xF8 * ones);
        const std::uint64_t codes = (high - ones) & ~high & (0x80 * ones);
        if (codes != 0) {
          n += static_cast<std::size_t>(std::countr_zero(codes)) / 8;
          break;
        }
      }
      n = std::min(n, wanted);
      o += n;
      from += n;
    }
    for (; o < rows && from < available && in[from] >= 0x08; ++o, ++from)
      out[o] = in[from];
    // At a code byte, unless the strip or the stream has ended: an escape goes on.
    if (o == rows || from == available || in[from] != 0x07 || 2 > available - from) break;
    out[o++] = in[from + 1];
    from += 2;
  }
  return {o, from};
}

} // namespace quorvex
