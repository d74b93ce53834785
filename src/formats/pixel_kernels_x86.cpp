// The SSE2, SSSE3 and AVX2 forms of the pixel kernels. Each function carries its own target,
// so that the file builds with the compiler's default flags and runs only where the
// dispatch in pixel_kernels.cpp has found the instructions. Near the ends of their input
// each form hands the rest to a narrower one, and at last to the plain form.

#include "formats/pixel_kernels_x86.h"

#if QUORVEX_X86_KERNELS

#include "formats/runs8_loop.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace quorvex {
namespace {

constexpr char byteOf(unsigned value) {
  return static_cast<char>(static_cast<std::uint8_t>(value));
}

// ---- literals of the 8-bit stream ------------------------------------------------------

// One pixel or escape, as the plain loop takes it, at a byte the vector loop stopped at:
// false before a run code, or an escape whose value the stream does not hold.
inline bool takeCode8(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                      std::size_t& from, std::size_t& i) {
  const std::uint8_t next = in[from];
  if (next == 0xF8) {
    if (2 > available - from) return false;
    out[i] = in[from + 1];
    from += 2;
  } else if (next < 0xFC) {
    out[i] = next; // F9-FB, pixels here
    from += 1;
  } else {
    return false;
  }
  ++i;
  return true;
}

// A bit for each byte that is F8 or FC to FF: what the vector loop cannot store as it stands.
inline unsigned stops8(__m128i v) {
  const __m128i escape = _mm_cmpeq_epi8(v, _mm_set1_epi8(byteOf(0xF8)));
  const __m128i run = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(byteOf(0xFC))), v);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(escape, run)));
}

// The sixteen bytes of `v` without the byte at `p` (0 to 16; 16 removes none): from p on,
// each byte takes the one after it, and the last becomes 0.
inline __m128i withoutByte(__m128i v, unsigned p) {
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i after = _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(p - 1)));
  return _mm_or_si128(_mm_and_si128(after, _mm_srli_si128(v, 1)), _mm_andnot_si128(after, v));
}

// Sixteen stream bytes a step. A step with no code, or with one escape whose value lies in
// the step, is stored whole (the escape closed up); the stream position then moves on by
// sixteen whatever the bytes were, so that the loads do not wait for the decoding. Any
// other step stores its pixels up to its first code, which is then taken alone.
[[gnu::always_inline]] inline LiteralTake
literals8Steps(const std::uint8_t* in, std::size_t available, std::uint8_t* out, std::size_t room) {
  std::size_t from = 0;
  std::size_t i = 0;
  while (16 <= room - i && 16 <= available - from) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from));
    const unsigned stops = stops8(v);
    const auto first = static_cast<unsigned>(std::countr_zero(stops | 0x10000u)); // 16: none
    // The escape's own byte and its value (any byte) may be codes; nothing after them.
    const bool single =
        (stops & ~(3u << first)) == 0 && (first == 16 || (first < 15 && in[from + first] == 0xF8));
    if (single) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), withoutByte(v, first));
      from += 16;
      i += first == 16 ? 16 : 15;
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    from += first;
    i += first; // below room: first < 16
    if (!takeCode8(in, available, out, from, i)) return {i, from};
  }
  const LiteralTake rest = literals8Plain(in + from, available - from, out + i, room - i);
  return {i + rest.pixels, from + rest.bytes};
}

[[gnu::target("sse2")]] LiteralTake literals8Sse2(const std::uint8_t* in, std::size_t available,
                                                  std::uint8_t* out, std::size_t room) {
  return literals8Steps(in, available, out, room);
}

[[gnu::target("avx2")]] inline unsigned stops8(__m256i v) {
  const __m256i escape = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(byteOf(0xF8)));
  const __m256i run = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(byteOf(0xFC))), v);
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(escape, run)));
}

// The 32 bytes of `v` without the byte at `p` (0 to 32; 32 removes none), as withoutByte.
[[gnu::target("avx2")]] inline __m256i withoutByte(__m256i v, unsigned p) {
  const __m256i index =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i after = _mm256_cmpgt_epi8(index, _mm256_set1_epi8(static_cast<char>(p - 1)));
  // Each byte the one after it: the upper lane's first byte follows the lower lane's last.
  const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
  return _mm256_blendv_epi8(v, next, after);
}

// The steps of literals8Steps, 32 bytes each.
[[gnu::target("avx2")]] LiteralTake literals8Avx2(const std::uint8_t* in, std::size_t available,
                                                  std::uint8_t* out, std::size_t room) {
  std::size_t from = 0;
  std::size_t i = 0;
  while (32 <= room - i && 32 <= available - from) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + from));
    const std::uint64_t stops = stops8(v);
    const auto first =
        static_cast<unsigned>(std::countr_zero(stops | std::uint64_t{1} << 32)); // 32: none
    const bool single = (stops & ~(std::uint64_t{3} << first)) == 0 &&
                        (first == 32 || (first < 31 && in[from + first] == 0xF8));
    if (single) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), withoutByte(v, first));
      from += 32;
      i += first == 32 ? 32 : 31;
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    from += first;
    i += first; // below room: first < 32
    if (!takeCode8(in, available, out, from, i)) return {i, from};
  }
  const LiteralTake rest = literals8Sse2(in + from, available - from, out + i, room - i);
  return {i + rest.pixels, from + rest.bytes};
}

// ---- the 8-bit loop's stores ----------------------------------------------------------

// Two 16-byte stores each.
struct Sse2Stores {
  static void fill(std::uint8_t* out, std::uint8_t value) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v);
  }
  static void pairs(std::uint8_t* out, const std::uint8_t* pair) {
    std::uint16_t word;
    std::memcpy(&word, pair, 2);
    const __m128i v = _mm_set1_epi16(static_cast<short>(word));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v);
  }
  static void copy(std::uint8_t* out, const std::uint8_t* from) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
  }
  static std::uint32_t stops(const std::uint8_t* in) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    return stops8(a) | stops8(b) << 16;
  }
  static void literals(std::uint8_t* out, const std::uint8_t* in) { copy(out, in); }
  static void copyLong(std::uint8_t* out, const std::uint8_t* from, std::size_t length) {
    for (std::size_t done = 0; done < length; done += 32)
      copy(out + done, from + done);
  }
};

[[gnu::target("sse2")]] bool runs8Sse2(std::span<const std::uint8_t> stream, std::size_t rowBytes,
                                       std::size_t height, std::size_t stride,
                                       std::span<std::uint8_t> work) {
  return decodeRuns8Steps<Sse2Stores>(stream, rowBytes, height, stride, work, literals8Sse2);
}

// ---- the 8-bit loop at the AVX2 level ---------------------------------------------------
//
// The loop of runs8_loop.h, with a stretch of its own for pixels whose escapes lie close
// together (more than one a step of 32 stream bytes, as on noise-like pictures, where about
// one pixel in 32 is an escape): the shared loop stops at every second escape of a step and
// takes it as a code, a branch that a new picture mispredicts about every other time. Here
// the escapes are found by mask arithmetic, 64 stream bytes a step, and closed up by copies
// from the bytes after them whatever they hold; the stretch goes on across the ends of rows,
// so that on such pictures it is entered about once and its only branches are the rows' ends
// and rarely taken ones for crowded escapes.

// For each set of eight bytes to keep (bit j for byte j), the shuffle indices that bring
// them together at the start, in order; the bytes after them are zero.
constexpr std::array<std::uint64_t, 256> closeUpIndices() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    std::uint64_t indices = 0x8080808080808080ull;
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if ((keep >> j & 1) == 0) continue;
      indices = (indices & ~(0xFFull << 8 * k)) | std::uint64_t{j} << 8 * k;
      ++k;
    }
    table[keep] = indices;
  }
  return table;
}
alignas(64) constexpr std::array<std::uint64_t, 256> closeUp = closeUpIndices();

// The bytes of `v` whose bit is set in `keep`, closed up in order at `out`: eight bytes at a
// time, each eight stored where the ones before it end. Up to 32 bytes from `out` change.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline void
storeClosedUp(std::uint8_t* out, __m256i v, std::uint32_t keep) {
  const unsigned k0 = keep & 0xFF;
  const unsigned k1 = keep >> 8 & 0xFF;
  const unsigned k2 = keep >> 16 & 0xFF;
  const unsigned k3 = keep >> 24;
  const __m128i secondEight = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
  const auto indices = [&](unsigned a, unsigned b) {
    return _mm_add_epi8(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&closeUp[a])),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&closeUp[b]))),
        secondEight);
  };
  const __m128i low = _mm_shuffle_epi8(_mm256_castsi256_si128(v), indices(k0, k1));
  const __m128i high = _mm_shuffle_epi8(_mm256_extracti128_si256(v, 1), indices(k2, k3));
  const auto n0 = static_cast<std::size_t>(std::popcount(k0));
  const auto n1 = n0 + static_cast<std::size_t>(std::popcount(k1));
  const auto n2 = n1 + static_cast<std::size_t>(std::popcount(k2));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  _mm_storeh_pi(reinterpret_cast<__m64*>(out + n0), _mm_castsi128_ps(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n1), high);
  _mm_storeh_pi(reinterpret_cast<__m64*>(out + n2), _mm_castsi128_ps(high));
}

// The escapes' own bytes among 64 stream bytes whose F8 bytes are `f` (bit i for byte i),
// the first byte not the value of an escape before them. Of F8 bytes in a row, the first is
// an escape and the second its value, and so on: an F8 byte is an escape where it lies an
// even number of bytes after the start of its row of F8 bytes. Adding a row's lowest bit to
// the row carries through all of it, which picks out the rows that start on an even byte.
constexpr std::uint64_t escapesOf64(std::uint64_t f) {
  constexpr std::uint64_t even = 0x5555555555555555ull;
  const std::uint64_t starts = f & ~(f << 1);
  const std::uint64_t evenRows = f & ~(f + (starts & even));
  return (evenRows & even) | (f & ~evenRows & ~even);
}

// The same among 32 stream bytes, the first byte not one of them when `value` (1 or 0) says
// it is the value of an escape that ended the bytes before.
constexpr std::uint32_t escapesOf8(std::uint32_t f8, std::uint32_t value) {
  return static_cast<std::uint32_t>(escapesOf64(f8 & ~value));
}

// The 32 stream bytes at `in` (loaded as `v`) without their escapes (`escapes`), at `out`:
// stored as they stand, then the bytes after each of the first two escapes, 32 from the byte
// after it, one lower for each escape before, each store landing where the bytes before it
// end (over what the store before wrote past them). Where the bytes have fewer escapes, the
// stores for the ones they lack take the bytes after them (as if escapes stood there), past
// their pixels. Bytes with more escapes, about one in twelve of the noisiest pictures', are
// closed up by shuffles (`pixels` the bytes kept). Reads up to 66 bytes from `in`, and
// changes up to 64 from `out`.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline void
storeSegments32(const std::uint8_t* in, std::uint8_t* out, __m256i v, std::uint32_t escapes,
                std::uint32_t pixels) {
  std::uint64_t left = escapes | ~std::uint64_t{0} << 32;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  for (std::size_t i = 1; i <= 2; ++i) {
    const auto at = static_cast<std::size_t>(std::countr_zero(left));
    left &= left - 1;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1 - i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 1)));
  }
  if (static_cast<std::uint32_t>(left) != 0) [[unlikely]]
    storeClosedUp(out, v, pixels);
}

// The 64 stream bytes at `in` (loaded as `a` and `b`) without their escapes, at `out`: each
// 32 by storeSegments32, the second where the first's pixels end. Reads up to 98 bytes from
// `in`, and changes up to 96 from `out`.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline void
storeSegments64(const std::uint8_t* in, std::uint8_t* out, __m256i a, __m256i b,
                std::uint64_t escapes, std::uint64_t pixels) {
  const auto low = static_cast<std::uint32_t>(escapes);
  storeSegments32(in, out, a, low, static_cast<std::uint32_t>(pixels));
  storeSegments32(in + 32, out + 32 - std::popcount(low), b,
                  static_cast<std::uint32_t>(escapes >> 32),
                  static_cast<std::uint32_t>(pixels >> 32));
}

// At a row's end inside a stretch: the row's padding zeroed by one store and the next row
// begun, false where the stretch must leave the row's end to the loop (the last row, wide
// padding, or a next row that starts past the fast part).
[[gnu::target("avx2"), gnu::always_inline]] inline bool
nextRow8(std::uint8_t* out, std::size_t& o, std::size_t& rowEnd, std::size_t& rowsLeft,
         std::size_t rowBytes, std::size_t padding, std::size_t fastOut) {
  const std::size_t next = o + padding;
  if (rowsLeft == 1 || padding > 32 || next >= fastOut) return false;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), _mm256_setzero_si256());
  o = next;
  rowEnd = next + rowBytes;
  --rowsLeft;
  return true;
}

// Where the stretch's 64-byte steps end: while ip is below it, the stream has the 98 bytes
// a step may read and the image the 96 it may write (a step writes no more pixels than it
// reads bytes, so o stays as far from its bound as ip from this one). 0 where no step fits.
inline std::size_t wideSteps8(std::size_t ip, std::size_t o, std::size_t fastIn,
                              std::size_t fastOut) {
  if (fastIn <= 68 || o + 64 >= fastOut) return 0;
  return std::min(fastIn - 68, ip + (fastOut - 64 - o));
}

// Pixels and escapes from `at` (the start of a code), 64 stream bytes a step (32 near the
// fast part's bounds), up to a run code or the fast part's bounds (an escape then not split
// from its value), on across the ends of rows. Every step closes its pixels up the same way
// whatever the places of its escapes, so that its only branches are the stretch's end, the
// rows' and the rare steps of crowded escapes. The loop's bounds hold a step's reads and
// writes (see storeSegments64 and wideSteps8; 32 bytes each way for the short steps).
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::noinline]] void
pixelStretch8(const std::uint8_t* in, std::uint8_t* out, Runs8Position& at, std::size_t rowBytes,
              std::size_t padding, std::size_t fastIn, std::size_t fastOut) {
  std::size_t ip = at.ip;
  std::size_t o = at.o;
  std::size_t rowEnd = at.rowEnd;
  std::size_t rowsLeft = at.rowsLeft;
  // Rows without padding lie end to end, and pixels go on across their ends as within a
  // row: the stretch takes them as one row up to the last row's end, with no step cut
  // short at each, and works out the row it stopped in when it leaves.
  const std::size_t firstEnd = rowEnd;
  std::size_t lastEnd = 0; // where the last row ends, where that fits in a size
  const bool joined = padding == 0 && rowsLeft > 1 &&
                      !__builtin_mul_overflow(rowsLeft - 1, rowBytes, &lastEnd) &&
                      !__builtin_add_overflow(lastEnd, rowEnd, &lastEnd);
  if (joined) {
    rowEnd = lastEnd;
    rowsLeft = 1;
  }
  std::uint64_t value = 0; // the step's first byte is an escape's value
  std::size_t wideEnd = wideSteps8(ip, o, fastIn, fastOut);
  const __m256i f8Byte = _mm256_set1_epi8(byteOf(0xF8));
  const __m256i fcByte = _mm256_set1_epi8(byteOf(0xFC));
  for (;;) {
    std::uint64_t pixels = 0;
    unsigned first = 64; // the step's first run code, 64 where it has none
    std::size_t step = 64;
    bool stopped = false; // a 64-byte step met a run code or the row's end
    // On pointers, so that the loop keeps fewer values.
    const std::uint8_t* from = in + ip;
    std::uint8_t* to = out + o;
    const std::uint8_t* const fromEnd = in + std::max(ip, wideEnd);
    std::size_t rowLeft = rowEnd - o; // the row's pixels still to come
    while (from < fromEnd) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
      const std::uint64_t f8 =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, f8Byte))) |
          std::uint64_t{
              static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, f8Byte)))}
              << 32;
      const std::uint64_t runs =
          static_cast<std::uint32_t>(
              _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(a, fcByte), a))) |
          std::uint64_t{static_cast<std::uint32_t>(
              _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b, fcByte), b)))}
              << 32;
      // The F8 bytes that may be escapes (the first byte is not, after an escape). Of rows
      // of one or two, the first is an escape (and the second its value); longer rows, F8
      // pixels side by side, are worked out by their parity.
      const std::uint64_t f = f8 & ~value;
      std::uint64_t escapes = f & ~(f << 1);
      if ((f & f << 1 & f << 2) != 0) [[unlikely]]
        escapes = escapesOf64(f);
      // A run code that is an escape's value is a pixel.
      const std::uint64_t codes = runs & ~(escapes << 1 | value);
      pixels = ~escapes;
      if (codes != 0) [[unlikely]] { // the pixels end at the first run code
        first = static_cast<unsigned>(std::countr_zero(codes));
        pixels = _bzhi_u64(pixels, first);
      }
      storeSegments64(from, to, a, b, escapes, pixels);
      value = escapes >> 63;
      const auto count = static_cast<std::size_t>(std::popcount(pixels));
      if (count >= rowLeft || codes != 0) [[unlikely]] {
        stopped = true;
        break;
      }
      rowLeft -= count;
      to += count;
      from += 64;
    }
    ip = static_cast<std::size_t>(from - in);
    o = static_cast<std::size_t>(to - out);
    if (!stopped) {
      if (ip >= fastIn || o >= fastOut) {
        ip -= value; // back to an escape whose value lies ahead
        break;
      }
      // 32 bytes, near the fast part's bounds.
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + ip));
      const auto f8 =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, f8Byte)));
      const auto runs = static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, fcByte), v)));
      const std::uint32_t escapes = escapesOf8(f8, static_cast<std::uint32_t>(value));
      const std::uint32_t values = escapes << 1 | static_cast<std::uint32_t>(value);
      // The bytes past the step are no code.
      first = static_cast<unsigned>(std::countr_zero(std::uint64_t{runs & ~values} | ~0ull << 32));
      pixels = ~escapes & ((std::uint64_t{1} << first) - 1);
      storeClosedUp(out + o, v, static_cast<std::uint32_t>(pixels));
      value = escapes >> 31;
      first = first == 32 ? 64 : first;
      step = 32;
    }
    const auto count = static_cast<std::size_t>(std::popcount(pixels));
    const std::size_t room = rowEnd - o;
    if (count >= room) { // the row ends here: the stream goes on after its last pixel
      const std::uint64_t last = _pdep_u64(std::uint64_t{1} << (room - 1), pixels);
      ip += static_cast<std::size_t>(std::countr_zero(last)) + 1;
      o = rowEnd;
      value = 0;
      if (!nextRow8(out, o, rowEnd, rowsLeft, rowBytes, padding, fastOut)) break;
      wideEnd = wideSteps8(ip, o, fastIn, fastOut);
      continue;
    }
    o += count;
    if (first < 64) { // a run code
      ip += first;
      break;
    }
    ip += step;
  }
  if (joined) { // back to the row that holds o (o may end it)
    std::size_t end = firstEnd;
    rowsLeft = at.rowsLeft;
    while (end < o) {
      end += rowBytes;
      --rowsLeft;
    }
    rowEnd = end;
  }
  at = {ip, o, rowEnd, rowsLeft};
}

// One 32-byte store each.
struct Avx2Stores {
  [[gnu::target("avx2")]] static void fill(std::uint8_t* out, std::uint8_t value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_set1_epi8(static_cast<char>(value)));
  }
  [[gnu::target("avx2")]] static void pairs(std::uint8_t* out, const std::uint8_t* pair) {
    std::uint16_t word;
    std::memcpy(&word, pair, 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_set1_epi16(static_cast<short>(word)));
  }
  [[gnu::target("avx2")]] static void copy(std::uint8_t* out, const std::uint8_t* from) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  }
  [[gnu::target("avx2")]] static std::uint32_t stops(const std::uint8_t* in) {
    return stops8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
  }
  [[gnu::target("avx2")]] static void literals(std::uint8_t* out, const std::uint8_t* in) {
    copy(out, in);
  }
  [[gnu::target("avx2,bmi,bmi2,popcnt")]] static void
  stretch(const std::uint8_t* in, std::uint8_t* out, Runs8Position& at, std::size_t rowBytes,
          std::size_t padding, std::size_t fastIn, std::size_t fastOut) {
    pixelStretch8(in, out, at, rowBytes, padding, fastIn, fastOut);
  }
  // Two stores a step: a loop of one store runs at a step a cycle only while it lies inside
  // one 64-byte block of code, and where it lies moves with every change to the code before.
  [[gnu::target("avx2")]] static void copyLong(std::uint8_t* out, const std::uint8_t* from,
                                               std::size_t length) {
    std::size_t done = 0;
    do {
      copy(out + done, from + done);
      copy(out + done + 32, from + done + 32);
      done += 64;
    } while (done < length);
  }
};

// Started on a 64-byte boundary, so that its loops keep their place in the fetch blocks
// whatever the size of the code before it. BMI1's count of trailing zeros gives 32 for a
// step of pixels with no code in one instruction (every processor with AVX2 has it, and
// the level asks for it).
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::aligned(64)]] bool
runs8Avx2(std::span<const std::uint8_t> stream, std::size_t rowBytes, std::size_t height,
          std::size_t stride, std::span<std::uint8_t> work) {
  return decodeRuns8Steps<Avx2Stores>(stream, rowBytes, height, stride, work, literals8Avx2);
}

// ---- packed pixels of the 16-bit stream ------------------------------------------------

// The parts of a packed pixel that come from the shared byte g: G's top bits and B's top
// bits in the low byte, R's top bits and G's top bits in the high one.
constexpr std::uint8_t sharedLow(std::uint8_t g) { return packedLow(g, 0); }
constexpr std::uint8_t sharedHigh(std::uint8_t g) { return packedHigh(g, 0); }

// The masks of a packed pixel's own byte: B's top bits (into the low byte's bits 7-5), B's
// low bits, R's low bits and G's lowest bit (into the high byte), sixteen of each, read from
// memory so that a short run does not build them again.
alignas(16) constexpr std::uint8_t ownMasks[4][16] = {
    {0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,
     0x1C},
    {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
     0x03},
    {0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0,
     0xC0},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
     0x20}};

inline __m128i ownMask(int which) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(ownMasks[which]));
}

// The low and high bytes of sixteen packed pixels from their own bytes b. The byte masks
// come before the 16-bit shifts, so that no bit crosses into the other byte of a lane.
inline void packSixteen(__m128i b, __m128i shared0, __m128i shared1, std::uint8_t* out) {
  const __m128i low =
      _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, ownMask(0)), 3), shared0),
                   _mm_and_si128(b, ownMask(1)));
  const __m128i high =
      _mm_or_si128(_mm_or_si128(shared1, _mm_srli_epi16(_mm_and_si128(b, ownMask(2)), 3)),
                   _mm_srli_epi16(_mm_and_si128(b, ownMask(3)), 5));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(low, high));
}

[[gnu::target("avx2")]] inline void packThirtyTwo(__m256i b, __m256i shared0, __m256i shared1,
                                                  std::uint8_t* out) {
  const __m256i low = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b, _mm256_set1_epi8(0x1C)), 3), shared0),
      _mm256_and_si256(b, _mm256_set1_epi8(0x03)));
  const __m256i high = _mm256_or_si256(
      _mm256_or_si256(shared1,
                      _mm256_srli_epi16(_mm256_and_si256(b, _mm256_set1_epi8(byteOf(0xC0))), 3)),
      _mm256_srli_epi16(_mm256_and_si256(b, _mm256_set1_epi8(0x20)), 5));
  // Within each 128-bit lane: pixels 0-7 and 16-23 in `first`, 8-15 and 24-31 in `second`.
  const __m256i first = _mm256_unpacklo_epi8(low, high);
  const __m256i second = _mm256_unpackhi_epi8(low, high);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute2x128_si256(first, second, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm256_permute2x128_si256(first, second, 0x31));
}

// `count` packed pixels, sixteen a step while `ownRoom` readable bytes at `own` and `room`
// pixels at `out` (both at least count) hold a whole step, so that a last step may read and
// write past the run; the rest in the plain form.
[[gnu::always_inline]] inline void packedSteps(std::uint8_t g, const std::uint8_t* own,
                                               std::size_t count, std::uint8_t* out,
                                               std::size_t ownRoom, std::size_t room) {
  const __m128i shared0 = _mm_set1_epi8(byteOf(sharedLow(g)));
  const __m128i shared1 = _mm_set1_epi8(byteOf(sharedHigh(g)));
  std::size_t j = 0;
  for (; j < count && 16 <= ownRoom - j && 16 <= room - j; j += 16) {
    packSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(own + j)), shared0, shared1,
                out + 2 * j);
  }
  // Here rather than a call, which would cost the vector loops around it their constants.
  for (; j < count; ++j) {
    out[2 * j] = packedLow(g, own[j]);
    out[2 * j + 1] = packedHigh(g, own[j]);
  }
}

[[gnu::target("sse2")]] void packed16Sse2(std::uint8_t g, const std::uint8_t* own,
                                          std::size_t count, std::uint8_t* out) {
  packedSteps(g, own, count, out, count, count);
}

// Thirty-two pixels a step, then the steps of sixteen.
[[gnu::target("avx2")]] void packed16Avx2(std::uint8_t g, const std::uint8_t* own,
                                          std::size_t count, std::uint8_t* out) {
  const __m256i shared0 = _mm256_set1_epi8(byteOf(sharedLow(g)));
  const __m256i shared1 = _mm256_set1_epi8(byteOf(sharedHigh(g)));
  std::size_t j = 0;
  for (; 32 <= count - j; j += 32) {
    packThirtyTwo(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + j)), shared0, shared1,
                  out + 2 * j);
  }
  if (j < count) packedSteps(g, own + j, count - j, out + 2 * j, count - j, count - j);
}

// ---- literals of the 16-bit stream -----------------------------------------------------

// At a packed run (F9 n g b0 .. bn) that the stream and the room hold whole: its pixels,
// sixteen a step (which may write past it, inside the room). False, nothing taken, when it
// does not fit.
[[gnu::always_inline]] inline bool takePacked(const std::uint8_t* in, std::size_t available,
                                              std::uint8_t* out, std::size_t room,
                                              std::size_t& from, std::size_t& i) {
  const std::size_t left = available - from;
  if (3 > left) return false;
  const std::size_t count = std::size_t{in[from + 1]} + 1;
  if (count > left - 3 || count > room - i) return false;
  packedSteps(in[from + 2], in + from + 3, count, out + 2 * i, left - 3, room - i);
  from += 3 + count;
  i += count;
  return true;
}

// A bit for each low byte of a pixel that is F8 or above (the even bytes).
inline unsigned stops16(__m128i v) {
  const __m128i code = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(byteOf(0xF8))), v);
  return static_cast<unsigned>(_mm_movemask_epi8(code)) & 0x5555u;
}

[[gnu::target("avx2")]] inline unsigned stops16(__m256i v) {
  const __m256i code = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(byteOf(0xF8))), v);
  return static_cast<unsigned>(_mm256_movemask_epi8(code)) & 0x55555555u;
}

// Literal pixels a vector at a time up to the first code among them; an escape is taken
// alone, a packed run in steps of sixteen, any other code ends the loop. While the loop
// runs, the room holds a vector and a pixel more and the stream a vector and three bytes
// more, so that the escape after a vector needs no check.
[[gnu::target("sse2")]] LiteralTake literals16Sse2(const std::uint8_t* in, std::size_t available,
                                                   std::uint8_t* out, std::size_t room) {
  std::size_t from = 0;
  std::size_t i = 0;
  while (9 <= room - i && 19 <= available - from) {
    if (in[from] == 0xF9) {
      if (!takePacked(in, available, out, room, from, i)) return {i, from};
      continue;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), v);
    const unsigned stops = stops16(v);
    if (stops == 0) {
      from += 16;
      i += 8;
      continue;
    }
    const auto plain = static_cast<std::size_t>(std::countr_zero(stops)) / 2;
    from += 2 * plain;
    i += plain;
    const std::uint8_t code = in[from];
    if (code == 0xF8) {
      out[2 * i] = in[from + 1];
      out[2 * i + 1] = in[from + 2];
      from += 3;
      i += 1;
    } else if (code != 0xF9) {
      return {i, from};
    }
  }
  const LiteralTake rest = literals16Plain(in + from, available - from, out + 2 * i, room - i);
  return {i + rest.pixels, from + rest.bytes};
}

[[gnu::target("avx2")]] LiteralTake literals16Avx2(const std::uint8_t* in, std::size_t available,
                                                   std::uint8_t* out, std::size_t room) {
  std::size_t from = 0;
  std::size_t i = 0;
  while (17 <= room - i && 35 <= available - from) {
    if (in[from] == 0xF9) {
      if (!takePacked(in, available, out, room, from, i)) return {i, from};
      continue;
    }
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + from));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), v);
    const unsigned stops = stops16(v);
    if (stops == 0) {
      from += 32;
      i += 16;
      continue;
    }
    const auto plain = static_cast<std::size_t>(std::countr_zero(stops)) / 2;
    from += 2 * plain;
    i += plain;
    const std::uint8_t code = in[from];
    if (code == 0xF8) {
      out[2 * i] = in[from + 1];
      out[2 * i + 1] = in[from + 2];
      from += 3;
      i += 1;
    } else if (code != 0xF9) {
      return {i, from};
    }
  }
  const LiteralTake rest = literals16Sse2(in + from, available - from, out + 2 * i, room - i);
  return {i + rest.pixels, from + rest.bytes};
}

// ---- the codes of the 16-bit stream -----------------------------------------------------

// The part of a packed pixel's value that comes from the shared byte g, for every g.
constexpr auto sharedPixels = [] {
  std::array<std::uint16_t, 256> pixels{};
  for (unsigned g = 0; g < 256; ++g) {
    const auto byte = static_cast<std::uint8_t>(g);
    pixels[g] = static_cast<std::uint16_t>(sharedLow(byte) | sharedHigh(byte) << 8);
  }
  return pixels;
}();

// The masks of ownMasks and the first code byte, held in registers across the codes.
struct CodeConstants {
  __m128i ownLow, ownLowest, ownHigh, ownHighest, firstCode;
};

// The empty asm hides the values from the compiler, which would otherwise build each
// constant again inside every code that uses it, at several instructions a code.
inline CodeConstants codeConstants() {
  CodeConstants k{ownMask(0), ownMask(1), ownMask(2), ownMask(3), _mm_set1_epi8(byteOf(0xF8))};
  asm(""
      : "+x"(k.ownLow), "+x"(k.ownLowest), "+x"(k.ownHigh), "+x"(k.ownHighest), "+x"(k.firstCode));
  return k;
}

// Sixteen packed pixels from their own bytes b, `shared` holding the shared part of each.
inline void packSixteenPixels(__m128i b, __m128i shared, const CodeConstants& k,
                              std::uint8_t* out) {
  const __m128i low =
      _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, k.ownLow), 3), _mm_and_si128(b, k.ownLowest));
  const __m128i high = _mm_or_si128(_mm_srli_epi16(_mm_and_si128(b, k.ownHigh), 3),
                                    _mm_srli_epi16(_mm_and_si128(b, k.ownHighest), 5));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_unpacklo_epi8(low, high), shared));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                   _mm_or_si128(_mm_unpackhi_epi8(low, high), shared));
}

// `length` bytes (at least 1) of a pattern whose period divides 16, in steps of 32 bytes.
inline void storePattern(std::uint8_t* to, __m128i pattern, std::size_t length) {
  std::size_t done = 0;
  do {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done + 16), pattern);
    done += 32;
  } while (done < length);
}

// `length` bytes (at least 1) from `distance` bytes back, distance at least 32, in steps of
// 32 bytes: each step reads only bytes that earlier steps or codes have written.
inline void copyBack(std::uint8_t* to, std::size_t distance, std::size_t length) {
  const std::uint8_t* from = to - distance;
  std::size_t done = 0;
  do {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done + 16), b);
    done += 32;
  } while (done < length);
}

// One code after another, none checked on its own: the loop runs only while the stream
// holds the longest code and the image the widest stores, so each code reads a whole
// vector and writes whole vectors, past its end when it is short. Literals are taken up to
// the row's end, as a row ends a stretch of them; any other run may go past it.
[[gnu::always_inline]] inline Pms16Cursor pms16CodesSteps(const Pms16Frame& frame, Pms16Cursor at) {
  const std::uint8_t* const in = frame.in;
  std::uint8_t* const out = frame.out;
  const std::size_t inLast = frame.inEnd - pms16CodeReach;
  const std::size_t outLast = frame.wideEnd - pms16CodeStores;
  const std::size_t stride = frame.stride;
  const std::size_t padding = stride - frame.rowBytes;
  const CodeConstants k = codeConstants();
  std::size_t ip = at.ip, o = at.o, rowEnd = at.rowEnd, rowsLeft = at.rowsLeft;
  while (ip <= inLast && o <= outLast) {
    const std::uint8_t code = in[ip];
    std::uint8_t* const to = out + o;
    if (code < 0xF8) {
      // Pixels, and the escapes among them, up to another code or the row's end, eight
      // pixels a step. A step without a code moves on by a constant, so that the next load
      // need not wait for this one.
      std::size_t rowLeft = (rowEnd - o) / 2;
      for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + ip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
        const auto stops = static_cast<unsigned>(
                               _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, k.firstCode), v))) &
                           0x5555u;
        if (stops == 0 && rowLeft > 8) {
          ip += 16;
          o += 16;
          rowLeft -= 8;
          if (ip > inLast || o > outLast) break;
          continue;
        }
        const auto plain = static_cast<std::size_t>(std::countr_zero(stops | 0x10000u)) / 2;
        const std::size_t taken = std::min(plain, rowLeft);
        ip += 2 * taken;
        o += 2 * taken;
        rowLeft -= taken;
        if (rowLeft == 0 || in[ip] != 0xF8) break;
        std::memcpy(out + o, in + ip + 1, 2); // an escape among the pixels
        ip += 3;
        o += 2;
        rowLeft -= 1;
        if (rowLeft == 0 || ip > inLast || o > outLast || in[ip] >= 0xF8) break;
      }
    } else if (code == 0xF9) { // F9 n g b0 .. bn: n + 1 packed pixels
      const std::size_t count = std::size_t{in[ip + 1]} + 1;
      const __m128i shared = _mm_set1_epi16(static_cast<short>(sharedPixels[in[ip + 2]]));
      const std::uint8_t* own = in + ip + 3;
      packSixteenPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(own)), shared, k, to);
      for (std::size_t j = 16; j < count; j += 16) {
        packSixteenPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(own + j)), shared, k,
                          to + 2 * j);
      }
      ip += 3 + count;
      o += 2 * count;
    } else {
      switch (code) {
      case 0xF8: // F8 lo hi: the pixel (lo, hi)
        std::memcpy(to, in + ip + 1, 2);
        ip += 3;
        o += 2;
        break;
      case 0xFA: // FA: the pixel one to the right in the row above
        std::memcpy(to, to - stride + 2, 2);
        ip += 1;
        o += 2;
        break;
      case 0xFB: // FB: the pixel one to the left in the row above
        std::memcpy(to, to - stride - 2, 2);
        ip += 1;
        o += 2;
        break;
      case 0xFC: { // FC n a0 a1 b0 b1: the pixel pair a, b, n + 2 times
        const std::size_t length = 4 * (std::size_t{in[ip + 1]} + 2);
        std::uint32_t pair;
        std::memcpy(&pair, in + ip + 2, 4);
        storePattern(to, _mm_set1_epi32(static_cast<int>(pair)), length);
        ip += 6;
        o += length;
        break;
      }
      case 0xFD: { // FD n lo hi: the pixel (lo, hi), n + 3 times
        const std::size_t length = 2 * (std::size_t{in[ip + 1]} + 3);
        std::uint16_t pixel;
        std::memcpy(&pixel, in + ip + 2, 2);
        storePattern(to, _mm_set1_epi16(static_cast<short>(pixel)), length);
        ip += 4;
        o += length;
        break;
      }
      case 0xFE: { // FE n: n + 2 pixels from two rows up
        const std::size_t length = 2 * (std::size_t{in[ip + 1]} + 2);
        copyBack(to, 2 * stride, length);
        ip += 2;
        o += length;
        break;
      }
      default: { // FF n: n + 2 pixels from the row above
        const std::size_t length = 2 * (std::size_t{in[ip + 1]} + 2);
        copyBack(to, stride, length);
        ip += 2;
        o += length;
        break;
      }
      }
    }
    if (o >= rowEnd) { // the row is complete, and maybe some of the next
      std::memset(out + o, 0, std::min(padding, frame.end - o));
      o += padding;
      if (--rowsLeft == 0) break;
      rowEnd = o + frame.rowBytes;
    }
  }
  return {ip, o, rowEnd, rowsLeft};
}

[[gnu::target("sse2")]] Pms16Cursor pms16CodesSse2(const Pms16Frame& frame, Pms16Cursor at) {
  return pms16CodesSteps(frame, at);
}

// What the AVX2 loop holds in registers across the codes: for the packed pixels, the order
// that puts each own byte in both bytes of its 16-bit lane, the masks and weights of their
// bits, and the mask of the lowest bits; the first code byte for the literals.
struct WideConstants {
  __m256i ownTwice, ownMiddleTop, ownWeights, ownLowest, firstCode;
};

[[gnu::target("avx2")]] inline WideConstants wideConstants() {
  WideConstants k{_mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10,
                                   10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15),
                  _mm256_set1_epi16(static_cast<short>(0xC03C)), _mm256_set1_epi16(0x2008),
                  _mm256_set1_epi16(0x03), _mm256_set1_epi8(byteOf(0xF8))};
  asm(""
      : "+x"(k.ownTwice), "+x"(k.ownMiddleTop), "+x"(k.ownWeights), "+x"(k.ownLowest),
        "+x"(k.firstCode));
  return k;
}

// Sixteen packed pixels from the sixteen own bytes at `own`, each in both bytes of a 16-bit
// lane: one multiply-add moves b5-2 of the low byte up by 3 (to bits 8-5) and b7-6 of the
// high byte up by 5 (to bits 12-11), the bits landing apart; b1-0 stay, `shared` holds the
// rest.
[[gnu::target("avx2")]] inline void packSixteenWide(const std::uint8_t* own, __m256i shared,
                                                    const WideConstants& k, std::uint8_t* out) {
  const __m256i b = _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(own))),
      k.ownTwice);
  const __m256i moved = _mm256_maddubs_epi16(_mm256_and_si256(b, k.ownMiddleTop), k.ownWeights);
  const __m256i lowest = _mm256_or_si256(_mm256_and_si256(b, k.ownLowest), shared);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(moved, lowest));
}

// 32 bytes copied as they stand.
[[gnu::target("avx2"), gnu::always_inline]] inline void copy32(std::uint8_t* at,
                                                               const std::uint8_t* from) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

// The runs and copies below step 64 bytes at a time, two stores a step: a loop of one
// store runs at one step a cycle only while it lies inside one 64-byte block of code, and
// where it lies moves with every change to the code before it (the copies ran a third
// slower from one build to the next); with two stores a step the store is the bound wherever
// the loop falls.

// A run or a copy stores its first 128 bytes whatever its length (the bytes past it are
// written again by the codes after it), so that the short ones, most of them, take no
// branch on a length that a new picture's predictor cannot know; the rest in steps of 64.

// `length` bytes (at least 1) of a pattern whose period divides 32.
[[gnu::target("avx2")]] inline void storePatternWide(std::uint8_t* to, __m256i pattern,
                                                     std::size_t length) {
  for (std::size_t at = 0; at < 128; at += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), pattern);
  for (std::size_t done = 128; done < length; done += 64) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + done), pattern);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + done + 32), pattern);
  }
}

// `length` bytes (at least 1) from `distance` bytes back, distance at least 32, 32 bytes at
// a time, each loaded after the 32 bytes before it are stored: each load reads only bytes
// that earlier stores or codes have written.
[[gnu::target("avx2")]] inline void copyBackWide(std::uint8_t* to, std::size_t distance,
                                                 std::size_t length) {
  const std::uint8_t* from = to - distance;
  for (std::size_t at = 0; at < 128; at += 32)
    copy32(to + at, from + at);
  for (std::size_t done = 128; done < length; done += 64) {
    copy32(to + done, from + done);
    copy32(to + done + 32, from + done + 32);
  }
}

// A bit for each of the 32 bytes of `v` that is F8 or above.
[[gnu::target("avx2")]] inline std::uint64_t codeMarks32(__m256i v, __m256i firstCode) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, firstCode), v)));
}

// A bit for each of the 64 stream bytes at `at` that is F8 or above.
[[gnu::target("avx2")]] inline std::uint64_t codeMarks64(const std::uint8_t* at,
                                                         __m256i firstCode) {
  return codeMarks32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), firstCode) |
         codeMarks32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), firstCode)
             << 32;
}

// The bytes at an even distance from a pixel's start: where the pixels after it start, up
// to the next escape.
constexpr std::uint64_t evenStarts = 0x5555555555555555;

// One step of a stretch of pixels: 64 stream bytes from p copied as they stand, taken up to
// and with the first escape among them, with no branch on where it lies (its pixel is
// written where it goes, or bytes that are written again). `marks` has a bit for each of
// the 64 bytes that is F8 or above. Gives the stream bytes taken, or 0 before another code,
// where p and q then stand.
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t
pixelStep16(const std::uint8_t*& p, std::uint8_t*& q, std::uint64_t marks) {
  const auto plain = static_cast<std::size_t>(std::countr_zero(marks & evenStarts)); // 64: none
  copy32(q, p);
  copy32(q + 32, p + 32);
  if (plain < 64 && p[plain] != 0xF8) { // another code
    p += plain;
    q += plain;
    return 0;
  }
  const std::size_t escape = plain < 64 ? 1 : 0;
  std::memcpy(q + plain, p + plain + 1, 2); // the escape's pixel, or bytes written again
  p += plain + 3 * escape;
  q += plain + 2 * escape;
  return plain + 3 * escape;
}

// A bit for each of the 32 bytes of `v` that is F8, an escape where a pixel would start.
[[gnu::target("avx2")]] inline std::uint64_t escapeMarks32(__m256i v, __m256i firstCode) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, firstCode)));
}

// The escapes of a block of 64 stream bytes (a bit each) and their places less the escapes
// before them in the block (64 for one not found); `careful` where the block holds another
// code at a pixel start or more than three escapes.
struct PixelBlock16 {
  std::uint64_t escapes;
  std::size_t at1, at2, at3;
  bool careful;
};

// The pixels of the block of 64 stream bytes at `block`, whose first byte goes to `to`.
// `starts` has a bit for each byte of the pixel starts' parity, `open` those of them that
// do not hold the value of an escape of the block before. Stores nothing where careful.
// - Where the block's pixels start depends only on its first start and on its escapes. The
//   first escape is the first F8 or above at a start; an escape takes three bytes, so the
//   starts after it have the other parity and begin past its value, and the next escape is
//   the first mark of that parity there (the value's bytes, whatever they hold, are skipped
//   by clearing the marks up to two bytes past the escape).
// - The block's halves are stored as they stand, the second one byte lower for each escape
//   in the first; then 32 bytes from each escape's value at its place, one byte lower for
//   each escape before it. An escape's 32 bytes reach past its half's end, and past it they
//   hold what the next half's store holds (or what the next escape's store replaces). An
//   escape not found stores at the block's end, where the next block's stores go over it.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline PixelBlock16
pixelBlock16(const std::uint8_t* block, std::uint8_t* to, std::uint64_t starts, std::uint64_t open,
             __m256i firstCode) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  const std::uint64_t marks = codeMarks32(low, firstCode) | codeMarks32(high, firstCode) << 32;
  const std::uint64_t f8 = escapeMarks32(low, firstCode) | escapeMarks32(high, firstCode) << 32;
  // The marks at the starts from the block's first, and after each escape: the lowest of
  // each is the escape (or none).
  const std::uint64_t first = marks & open;
  const std::uint64_t second = marks & ~starts & ~(_blsmsk_u64(first) << 2 | 3);
  const std::uint64_t third = marks & starts & ~(_blsmsk_u64(second) << 2 | 3);
  const std::uint64_t fourth = marks & ~starts & ~(_blsmsk_u64(third) << 2 | 3);
  const std::uint64_t escapes = _blsi_u64(first) | _blsi_u64(second) | _blsi_u64(third);
  if ((escapes & ~f8) != 0 || fourth != 0) [[unlikely]]
    return {0, 0, 0, 0, true};
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 - std::popcount(escapes & 0xFFFFFFFF)),
                      high);
  // The second and third escapes lie 3 and 6 bytes on at least, so their marks shifted down
  // by 1 and 2 lose nothing and give their places less the escapes before them.
  const auto at1 = static_cast<std::size_t>(_tzcnt_u64(first));
  const auto at2 = static_cast<std::size_t>(_tzcnt_u64(second >> 1));
  const auto at3 = static_cast<std::size_t>(_tzcnt_u64(third >> 2));
  copy32(to + at1, block + at1 + 1);
  copy32(to + at2, block + at2 + 2);
  copy32(to + at3, block + at3 + 3);
  return {escapes, at1, at2, at3, false};
}

// The steps go on from the block at `block`, whose first byte goes to `to`, at its first
// start not holding an escape's value (`open`); the block's first 32 bytes are stored as
// they stand, for the pixel of the block before whose second byte starts it.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline void
stepsFromBlock(const std::uint8_t* block, std::uint8_t* to, std::uint64_t open,
               const std::uint8_t*& p, std::uint8_t*& q) {
  copy32(to, block);
  p = block + std::countr_zero(open);
  q = to + (p - block);
}

// Pixels, and the escapes among them, up to another code or the row's end. The first step
// (64 stream bytes up to and with their first escape) ends most stretches; after it, blocks
// of 64 stream bytes that lie 64 bytes apart whatever they hold (from the next start again
// after a block taken a step at a time), each taken whole with up to three escapes and no
// branch on where they lie or how many there are (pixelBlock16); the next block's first
// start comes from the count of escapes (its parity) and the last one (a value that runs
// into the next block). A block with another code at a start, or with more than three
// escapes, is taken a step at a time (each up to and with its first escape, or up to the
// code). The row's last block, when the row ends 64 bytes on at most, is taken whole too,
// up to the row's end. Otherwise near the row's end (or `stop`, codesStop, where the codes'
// loop looks at the row's end and the bounds), 32 bytes a step up to it at most.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline void
pixelStretch16(const std::uint8_t*& p, std::uint8_t*& q, const std::uint8_t* rowEnd,
               const std::uint8_t* stop, const WideConstants& k) {
  if (rowEnd - q >= 66) {
    if (pixelStep16(p, q, codeMarks64(p, k.firstCode)) == 0 || q >= stop) return;
    const std::uint8_t* block = p;
    std::uint8_t* to = q;              // where the block's first byte would go
    std::uint64_t starts = evenStarts; // the bytes of the pixel starts' parity in the block
    std::uint64_t open = evenStarts;   // those not holding an escape's value
    while (stop - to >= 66) {          // the block's pixels inside the row and bounds
      const PixelBlock16 b = pixelBlock16(block, to, starts, open, k.firstCode);
      if (b.careful) [[unlikely]] {
        stepsFromBlock(block, to, open, p, q);
        do {
          if (pixelStep16(p, q, codeMarks64(p, k.firstCode)) == 0) return;
        } while (p < block + 64 && stop - q >= 66);
        block = p; // the blocks go on from the next start
        to = q;
        starts = evenStarts;
        open = evenStarts;
        continue;
      }
      const auto count = static_cast<std::size_t>(std::popcount(b.escapes));
      block += 64;
      to += 64 - count;
      starts ^= 0 - static_cast<std::uint64_t>(count & 1);
      // An escape in the last byte leaves its value in the next block's first two: its first
      // is at a start's parity (after an escape in byte 62 the parity has changed, and only
      // its value's second byte is in the next block).
      open = starts ^ b.escapes >> 63;
    }
    if (stop == rowEnd && rowEnd - to <= 64) {
      const PixelBlock16 b = pixelBlock16(block, to, starts, open, k.firstCode);
      // The row ends at the start whose pixel goes there: past each escape whose pixel goes
      // before it, one stream byte more (an escape not found gives 64, at or past the row's
      // end). The row's last pixel has to lie in the block, whose bytes alone are stored.
      const auto left = static_cast<std::size_t>(rowEnd - to);
      const std::size_t end = left + (b.at1 < left) + (b.at2 < left) + (b.at3 < left);
      if (!b.careful && end <= 64) {
        p = block + end;
        q = to + left;
        return;
      }
    }
    stepsFromBlock(block, to, open, p, q);
    if (q >= stop) return;
  }
  for (;;) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), v);
    const auto plain = static_cast<std::size_t>(
        std::countr_zero((codeMarks32(v, k.firstCode) & evenStarts) | 1ULL << 32));
    const std::size_t taken = std::min(plain, static_cast<std::size_t>(rowEnd - q)); // bytes
    p += taken;
    q += taken;
    if (q == rowEnd || p[0] != 0xF8) return;
    std::memcpy(q, p + 1, 2); // an escape among the pixels
    p += 3;
    q += 2;
    if (q >= stop || p[0] >= 0xF8) return;
  }
}

// Where the codes from p and q may go on without a test but one, q < stop: up to the row's
// end, while the image holds the widest stores (q <= qLast), and while the stream holds the
// longest code (p <= pLast). No code reads more than two stream bytes for each output byte
// it writes (F9 with one pixel reads four bytes for two, an escape three for two; every
// other code fewer), so while q has gone no more than (pLast - p) / 2 bytes on, p has gone
// no more than pLast - p. Needs p <= pLast, q <= qLast and q < rowEnd, and then q < stop.
[[gnu::always_inline]] inline std::uint8_t* codesStop(const std::uint8_t* p, std::uint8_t* q,
                                                      const std::uint8_t* rowEnd,
                                                      const std::uint8_t* pLast,
                                                      const std::uint8_t* qLast) {
  const auto streamRoom = static_cast<std::size_t>(pLast - p) / 2 + 1;
  const auto imageRoom = static_cast<std::size_t>(qLast - q) + 1;
  const auto rowRoom = static_cast<std::size_t>(rowEnd - q);
  return q + std::min({streamRoom, imageRoom, rowRoom});
}

// The stream positions that the short codes' table covers from its start.
constexpr std::size_t shortCodeSpan = 192;

// What the table of short codes holds for each stream position, as if a code started there:
// the stream bytes the code takes and the output bytes it writes, for the codes that the
// codes loop decodes on one path (a pixel before a code or before one other pixel, an
// escape, a packed run of up to 32 pixels, FA and FB), and 0 taken for every other code
// (the runs and copies, a longer packed run, a stretch of three pixels or more). The next
// code's place is then one load from the table and an addition, not the code's own load
// and its compares, so that the codes go on at the rate of that load whatever their kinds.
// Unaligned stores fill it: a stack array aligned to 32 bytes is not kept so by every
// compiler for Windows.
struct ShortCodes {
  std::uint8_t taken[shortCodeSpan];
  std::uint8_t written[shortCodeSpan];
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i loadBytes(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The bytes of `v` that can start a pixel (below F8), all ones each.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pixelStarts(__m256i v,
                                                                       __m256i lastPixel) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(v, lastPixel), v);
}

// The table for the shortCodeSpan positions from `from`, which reads shortCodeSpan + 36
// stream bytes from it.
[[gnu::target("avx2"), gnu::always_inline]] inline void shortCodesAt(const std::uint8_t* from,
                                                                     ShortCodes& codes) {
  // By a byte's kind, 0 for a pixel's first byte (below F8) and 1 to 8 for F8 to FF: the
  // stream bytes of its code (a packed run's count comes on top), 0 for the codes taken
  // elsewhere.
  const __m256i lengths = _mm256_setr_epi8(2, 3, 4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4,
                                           1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i lastPixel = _mm256_set1_epi8(byteOf(0xF7));
  const __m256i packedCode = _mm256_set1_epi8(byteOf(0xF9));
  for (std::size_t j = 0; j < shortCodeSpan; j += 32) {
    const __m256i code = loadBytes(from + j);
    const __m256i count = loadBytes(from + j + 1);
    const __m256i packed = _mm256_cmpeq_epi8(code, packedCode);
    const __m256i longPacked = _mm256_andnot_si256(
        _mm256_cmpeq_epi8(_mm256_and_si256(count, _mm256_set1_epi8(byteOf(0xE0))),
                          _mm256_setzero_si256()),
        packed);
    const __m256i stretch =
        _mm256_and_si256(pixelStarts(code, lastPixel),
                         _mm256_and_si256(pixelStarts(loadBytes(from + j + 2), lastPixel),
                                          pixelStarts(loadBytes(from + j + 4), lastPixel)));
    __m256i taken = _mm256_shuffle_epi8(lengths, _mm256_subs_epu8(code, lastPixel));
    taken = _mm256_add_epi8(taken, _mm256_and_si256(packed, count));
    taken = _mm256_andnot_si256(_mm256_or_si256(longPacked, stretch), taken);
    const __m256i written = _mm256_add_epi8(
        _mm256_set1_epi8(2), _mm256_and_si256(packed, _mm256_add_epi8(count, count)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes.taken + j), taken);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes.written + j), written);
  }
}

// `a` where `pick` is true, else `b`, by a mask rather than a branch that a new picture's
// codes would mispredict.
template <typename T> [[gnu::always_inline]] inline T* pickedPointer(bool pick, T* a, T* b) {
  const auto mask = static_cast<std::uintptr_t>(0) - static_cast<std::uintptr_t>(pick);
  std::uintptr_t chosen =
      reinterpret_cast<std::uintptr_t>(b) ^
      ((reinterpret_cast<std::uintptr_t>(a) ^ reinterpret_cast<std::uintptr_t>(b)) & mask);
  asm("" : "+r"(chosen));
  return reinterpret_cast<T*>(chosen);
}

// What the codes of pms16CodesAvx2 read beside the stream and the image: the constants of
// the packed pixels, and where FA and FB find their pixel (a row back, a pixel to the right
// or left) and how far back FE and FF copy from, by the code's lowest bit: one load each,
// off the codes' chain, instead of arithmetic on the stride.
struct CodesAround {
  WideConstants k;
  std::ptrdiff_t pixelAbove[2];
  std::size_t rowsAbove[2];
};

// One code at p, any code, with the branches that its kind takes; gives 1 for the codes that
// the table of short codes leaves to it (see ShortCodes), 0 for the others.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] inline std::size_t
branchedCode(const std::uint8_t*& p, std::uint8_t*& q, const std::uint8_t* rowEnd,
             const std::uint8_t* stop, const CodesAround& around) {
  const WideConstants& k = around.k;
  const std::uint8_t code = p[0];
  if (code == 0xF9) [[likely]] { // F9 n g b0 .. bn: n + 1 packed pixels
    const std::size_t n = p[1];
    const __m256i shared = _mm256_set1_epi16(static_cast<short>(sharedPixels[p[2]]));
    packSixteenWide(p + 3, shared, k, q);
    packSixteenWide(p + 3 + 16, shared, k, q + 32);
    if (n >= 32) [[unlikely]] {
      // The shared part again from its byte, so that the two steps above need not keep
      // a copy of it for here.
      std::size_t g = p[2];
      asm("" : "+r"(g));
      const __m256i again = _mm256_set1_epi16(static_cast<short>(sharedPixels[g]));
      for (std::size_t j = 32; j <= n; j += 16)
        packSixteenWide(p + 3 + j, again, k, q + 2 * j);
    }
    // The next code's place waits for the count's load and one addition: the code's own
    // four bytes are added first, apart (the compiler would fold all three into one
    // slower addition after the load).
    const std::uint8_t* afterFour = p + 4;
    asm("" : "+r"(afterFour));
    p = afterFour + n;
    q += 2 * n + 2;
    return n >= 32 ? 1 : 0;
  }
  if (code < 0xF8 && p[2] >= 0xF8) {
    // A lone pixel before another code, the most common stretch: its length known from
    // one byte, so that the next code's position does not wait for a vector's compare.
    std::memcpy(q, p, 2);
    p += 2;
    q += 2;
    return 0;
  }
  if (code < 0xF8) {
    if (p[4] >= 0xF8 && rowEnd - q > 2) {
      // Two pixels before another code, in the same row: the next commonest stretch.
      std::memcpy(q, p, 4);
      p += 4;
      q += 4;
      return 0;
    }
    pixelStretch16(p, q, rowEnd, stop, k);
    return 1;
  }
  if (code < 0xFC) {
    // The other codes by compares, not a jump through a table, which is foreseen less
    // well; FA and FB, and FE and FF, differ only in a distance and share a path.
    if (code != 0xF8) { // FA, FB: the pixel one to the right, or left, in the row above
      std::memcpy(q, q + around.pixelAbove[code & 1], 2);
      p += 1;
      q += 2;
    } else { // F8 lo hi: the pixel (lo, hi)
      std::memcpy(q, p + 1, 2);
      p += 3;
      q += 2;
    }
    return 0;
  }
  if (code >= 0xFE) { // FE n, FF n: n + 2 pixels from two rows up, or the row above
    const std::size_t length = 2 * (std::size_t{p[1]} + 2);
    copyBackWide(q, around.rowsAbove[code & 1], length);
    p += 2;
    q += length;
  } else if (code == 0xFD) { // FD n lo hi: the pixel (lo, hi), n + 3 times
    const std::size_t length = 2 * (std::size_t{p[1]} + 3);
    std::uint16_t pixel;
    std::memcpy(&pixel, p + 2, 2);
    storePatternWide(q, _mm256_set1_epi16(static_cast<short>(pixel)), length);
    p += 4;
    q += length;
  } else { // FC n a0 a1 b0 b1: the pixel pair a, b, n + 2 times
    const std::size_t length = 4 * (std::size_t{p[1]} + 2);
    std::uint32_t pair;
    std::memcpy(&pair, p + 2, 4);
    storePatternWide(q, _mm256_set1_epi32(static_cast<int>(pair)), length);
    p += 6;
    q += length;
  }
  return 1;
}

// The codes of pms16CodesSteps with 32-byte steps, each code a fixed amount of work where it
// can: a packed run of up to 32 pixels is two unconditional steps of sixteen, a stretch of
// literals is found sixteen pixels at a time, and the padding after a row is one store.
//
// A row goes one of two ways, chosen by what the row before it held. Where most codes are
// short (a photograph: packed runs of up to 32 pixels, lone pixels, escapes, FA and FB, in
// no order a predictor can learn), they go on one path with no branch on their kind: every
// one stores a packed run's two steps (bytes that the codes after it write again where it is
// not one) and then its first pixel, from the stream (a pixel, an escape), from the pixel
// just stored (a packed run), or from the row above (FA, FB); where the next code starts
// comes from the table of short codes, and the other codes take their branches. Elsewhere
// (runs, copies, long packed runs, stretches of pixels) every code takes its branches, which
// such rows foresee well and which cost less than the one path.
//
// Nothing in the loop calls out, so that its constants stay in registers; rows with more
// padding than one store covers (no PMS image has them) take the 16-byte loop.
[[gnu::target("avx2,bmi,bmi2,popcnt")]] Pms16Cursor pms16CodesAvx2(const Pms16Frame& frame,
                                                                   Pms16Cursor at) {
  const std::size_t padding = frame.stride - frame.rowBytes;
  if (padding > 32) return pms16CodesSteps(frame, at);
  // Pointers rather than positions: fewer registers live across the codes.
  const std::uint8_t* p = frame.in + at.ip;
  std::uint8_t* q = frame.out + at.o;
  std::uint8_t* rowEnd = frame.out + at.rowEnd;
  std::size_t rowsLeft = at.rowsLeft;
  const std::uint8_t* const pLast = frame.in + (frame.inEnd - pms16CodeReach);
  const std::uint8_t* const qLast = frame.out + (frame.wideEnd - pms16CodeStores);
  const std::size_t stride = frame.stride;
  const CodesAround around{
      wideConstants(),
      {2 - static_cast<std::ptrdiff_t>(stride), -2 - static_cast<std::ptrdiff_t>(stride)},
      {2 * stride, stride}};
  // Where a short code's first pixel comes from, after q, by the code's two lowest bits: a
  // packed run's (F9) from its own first pixel, FA's and FB's from the row above.
  const std::ptrdiff_t pixelOf[4] = {0, 0, around.pixelAbove[0], around.pixelAbove[1]};
  if (p > pLast || q > qLast) return at;
  std::uint8_t* stop = codesStop(p, q, rowEnd, pLast, qLast);
  ShortCodes table;
  // The row's codes, and those of them that the table leaves to their branches.
  std::size_t codes = 0;
  std::size_t branched = 0;
  bool onePath = false; // the row's short codes on one path
  for (;;) {
    if (onePath) {
      // While q < stop, p <= pLast, so the table may read its span and 36 bytes from any
      // code.
      const std::uint8_t* base = p;
      std::size_t i = 0; // p - base
      shortCodesAt(base, table);
      for (;;) {
        const std::size_t taken = table.taken[i];
        if (taken != 0) [[likely]] {
          p = base + i;
          const std::uint8_t code = p[0];
          const __m256i shared = _mm256_set1_epi16(static_cast<short>(sharedPixels[p[2]]));
          packSixteenWide(p + 3, shared, around.k, q);
          packSixteenWide(p + 3 + 16, shared, around.k, q + 32);
          const std::uint8_t* fromStream = p + (code == 0xF8 ? 1 : 0);
          const std::uint8_t* fromImage = q + pixelOf[code & 3];
          std::uint16_t pixel;
          std::memcpy(&pixel, pickedPointer(code < 0xF9, fromStream, fromImage), 2);
          std::memcpy(q, &pixel, 2);
          q += table.written[i];
          i += taken;
        } else {
          p = base + i;
          branched += branchedCode(p, q, rowEnd, stop, around);
          i = static_cast<std::size_t>(p - base);
        }
        ++codes;
        if (q >= stop || i >= shortCodeSpan) [[unlikely]] {
          p = base + i;
          if (q >= stop) break;
          base = p;
          i = 0;
          shortCodesAt(base, table);
        }
      }
    } else {
      do {
        branched += branchedCode(p, q, rowEnd, stop, around);
        ++codes;
      } while (q < stop);
    }
    if (q >= rowEnd) { // the row is complete, and maybe some of the next
      // The store stays inside the widest stores of the code that ended the row.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_setzero_si256());
      q += padding;
      if (--rowsLeft == 0) break;
      rowEnd = q + frame.rowBytes;
      // One path where three codes in four or more were short.
      onePath = 4 * branched < codes;
      codes = 0;
      branched = 0;
    }
    if (p > pLast || q > qLast) break;
    stop = codesStop(p, q, rowEnd, pLast, qLast);
  }
  return {static_cast<std::size_t>(p - frame.in), static_cast<std::size_t>(q - frame.out),
          static_cast<std::size_t>(rowEnd - frame.out), rowsLeft};
}

// ---- RGB565 to B, G, R -----------------------------------------------------------------

// Each component widened to 8 bits by repeating its top bits below it, as 16-bit lanes:
// B and G in the low and high byte of `bg`, R in the low byte of `r`.
[[gnu::target("sse2")]] inline void widenLanes(__m128i p, __m128i& bg, __m128i& r) {
  const __m128i r5 = _mm_srli_epi16(p, 11);
  const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(0x3F));
  const __m128i b5 = _mm_and_si128(p, _mm_set1_epi16(0x1F));
  r = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
  const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
  const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
  bg = _mm_or_si128(b8, _mm_slli_epi16(g8, 8));
}

// Four pixels held as B, G, R, 0 in 32-bit lanes, closed up into their twelve bytes (the
// last four bytes 0): in each 64-bit half the second pixel moves down one byte, then the
// upper half's six bytes move down two.
[[gnu::target("sse2")]] inline __m128i closeUpSse2(__m128i x) {
  const __m128i t =
      _mm_or_si128(_mm_and_si128(x, _mm_set1_epi64x(0xFFFFFF)),
                   _mm_and_si128(_mm_srli_epi64(x, 8), _mm_set1_epi64x(0xFFFFFF000000)));
  const __m128i upper = _mm_and_si128(t, _mm_set_epi64x(0xFFFFFFFFFFFF, 0));
  return _mm_or_si128(_mm_and_si128(t, _mm_set_epi64x(0, 0xFFFFFFFFFFFF)),
                      _mm_srli_si128(upper, 2));
}

[[gnu::target("ssse3")]] inline __m128i closeUpSsse3(__m128i x) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  return _mm_shuffle_epi8(x, order);
}

// Eight pixels a step into exactly 24 bytes.
[[gnu::target("sse2")]] void widen565Sse2(const std::uint8_t* pixels, std::size_t count,
                                          std::uint8_t* out) {
  std::size_t x = 0;
  for (; 8 <= count - x; x += 8) {
    __m128i bg, r;
    widenLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 2 * x)), bg, r);
    const __m128i first = closeUpSse2(_mm_unpacklo_epi16(bg, r));
    const __m128i second = closeUpSse2(_mm_unpackhi_epi16(bg, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                     _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x + 16), _mm_srli_si128(second, 4));
  }
  if (x < count) widen565Plain(pixels + 2 * x, count - x, out + 3 * x);
}

[[gnu::target("ssse3")]] void widen565Ssse3(const std::uint8_t* pixels, std::size_t count,
                                            std::uint8_t* out) {
  std::size_t x = 0;
  for (; 8 <= count - x; x += 8) {
    __m128i bg, r;
    widenLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 2 * x)), bg, r);
    const __m128i first = closeUpSsse3(_mm_unpacklo_epi16(bg, r));
    const __m128i second = closeUpSsse3(_mm_unpackhi_epi16(bg, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                     _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x + 16), _mm_srli_si128(second, 4));
  }
  if (x < count) widen565Plain(pixels + 2 * x, count - x, out + 3 * x);
}

// The widening at AVX2. A 5-bit component c at the top of a 16-bit lane times 264
// (8.25 * 32), high half, is c << 3 | c >> 2; G, at bits 4-9, times 65 is G << 10 | G << 4,
// whose high byte is G << 2 | G >> 4. The 65 is kept a multiplication (the compiler would
// make it a shift and an addition): the shifts and the shuffles share two pipes, which
// bound the loop, and the multiplications have pipes of their own.
struct WidenConstants {
  __m256i top5, times264, middle6, times65, highByte;
};

[[gnu::target("avx2")]] inline WidenConstants widenConstants() {
  WidenConstants k{_mm256_set1_epi16(static_cast<short>(0xF800)), _mm256_set1_epi16(264),
                   _mm256_set1_epi16(0x03F0), _mm256_set1_epi16(65),
                   _mm256_set1_epi16(static_cast<short>(0xFF00))};
  asm("" : "+x"(k.times65));
  return k;
}

// B and G of sixteen pixels in the low and high byte of `bg`, R in the low byte of `r`.
[[gnu::target("avx2"), gnu::always_inline]] inline void
widenComponents(__m256i p, const WidenConstants& k, __m256i& bg, __m256i& r) {
  r = _mm256_mulhi_epu16(_mm256_and_si256(p, k.top5), k.times264);
  const __m256i b = _mm256_mulhi_epu16(_mm256_slli_epi16(p, 11), k.times264);
  const __m256i g =
      _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(p, 1), k.middle6), k.times65);
  bg = _mm256_or_si256(b, _mm256_and_si256(g, k.highByte));
}

// The orders that make 96 bytes of B, G, R from 32 pixels: each 16 bytes of them from the
// one lane of eight pixels that holds all their pixels (the first 16 bytes from pixels 0-7,
// the next from 4-11, then 8-15, 16-23, 20-27 and 24-31), B and G from the lane's `bg`
// (first three), R from its `r` (last three), -1 where the other gives the byte.
alignas(32) constexpr std::int8_t thirtyTwoOrders[6][32] = {
    {0, 1,  -1, 2, 3,  -1, 4, 5,  -1, 6, 7,  -1, 8,  9,  -1, 10,
     3, -1, 4,  5, -1, 6,  7, -1, 8,  9, -1, 10, 11, -1, 12, 13},
    {-1, 6, 7,  -1, 8, 9,  -1, 10, 11, -1, 12, 13, -1, 14, 15, -1,
     0,  1, -1, 2,  3, -1, 4,  5,  -1, 6,  7,  -1, 8,  9,  -1, 10},
    {3,  -1, 4, 5,  -1, 6, 7,  -1, 8,  9,  -1, 10, 11, -1, 12, 13,
     -1, 6,  7, -1, 8,  9, -1, 10, 11, -1, 12, 13, -1, 14, 15, -1},
    {-1, -1, 0,  -1, -1, 2,  -1, -1, 4,  -1, -1, 6,  -1, -1, 8,  -1,
     -1, 2,  -1, -1, 4,  -1, -1, 6,  -1, -1, 8,  -1, -1, 10, -1, -1},
    {4,  -1, -1, 6,  -1, -1, 8,  -1, -1, 10, -1, -1, 12, -1, -1, 14,
     -1, -1, 0,  -1, -1, 2,  -1, -1, 4,  -1, -1, 6,  -1, -1, 8,  -1},
    {-1, 2,  -1, -1, 4,  -1, -1, 6,  -1, -1, 8,  -1, -1, 10, -1, -1,
     4,  -1, -1, 6,  -1, -1, 8,  -1, -1, 10, -1, -1, 12, -1, -1, 14},
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i thirtyTwoOrder(int which) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(thirtyTwoOrders[which]));
}

// Thirty-two pixels into exactly the 96 bytes at `out`, three 32-byte stores: both halves
// widened, the lanes that each store's two halves need put together by one permutation of
// each half's `bg` and `r` (or of both halves'), then one order of B and G and one of R.
[[gnu::target("avx2"), gnu::always_inline]] inline void
widenThirtyTwo(const std::uint8_t* pixels, std::uint8_t* out, const WidenConstants& k) {
  __m256i bg0, r0, bg1, r1;
  widenComponents(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), k, bg0, r0);
  widenComponents(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32)), k, bg1, r1);
  // Pixels 0-7 and 4-11 (qwords 0, 1, 1, 2 of the first half); 8-15 and 16-23; 20-27 and
  // 24-31 (qwords 1, 2, 2, 3 of the second).
  const __m256i a =
      _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permute4x64_epi64(bg0, 0x94), thirtyTwoOrder(0)),
                      _mm256_shuffle_epi8(_mm256_permute4x64_epi64(r0, 0x94), thirtyTwoOrder(3)));
  const __m256i b = _mm256_or_si256(
      _mm256_shuffle_epi8(_mm256_permute2x128_si256(bg0, bg1, 0x21), thirtyTwoOrder(1)),
      _mm256_shuffle_epi8(_mm256_permute2x128_si256(r0, r1, 0x21), thirtyTwoOrder(4)));
  const __m256i c =
      _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permute4x64_epi64(bg1, 0xE9), thirtyTwoOrder(2)),
                      _mm256_shuffle_epi8(_mm256_permute4x64_epi64(r1, 0xE9), thirtyTwoOrder(5)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), c);
}

// Sixteen pixels into 48 bytes: each 128-bit lane closes up its two groups of four into
// twelve bytes and four zeros, then the groups close up into three stores.
[[gnu::target("avx2"), gnu::always_inline]] inline void
widenSixteen(const std::uint8_t* pixels, std::uint8_t* out, const WidenConstants& k) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                         1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m256i bg, r;
  widenComponents(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), k, bg, r);
  // Lane 0: pixels 0-3 and 4-7; lane 1: pixels 8-11 and 12-15.
  const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(bg, r), order);
  const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(bg, r), order);
  const __m128i a0 = _mm256_castsi256_si128(first);
  const __m128i a1 = _mm256_extracti128_si256(first, 1);
  const __m128i b0 = _mm256_castsi256_si128(second);
  const __m128i b1 = _mm256_extracti128_si256(second, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a0, _mm_slli_si128(b0, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                   _mm_or_si128(_mm_srli_si128(b0, 4), _mm_slli_si128(a1, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                   _mm_or_si128(_mm_srli_si128(a1, 8), _mm_slli_si128(b1, 4)));
}

// Thirty-two pixels a step into 96 bytes, each store whole and, on rows that start on a
// 32-byte boundary as the BMP image's do, on one; a last step of sixteen, the rest in the
// SSSE3 form.
[[gnu::target("avx2")]] void widen565Avx2(const std::uint8_t* pixels, std::size_t count,
                                          std::uint8_t* out) {
  const WidenConstants k = widenConstants();
  std::size_t x = 0;
  for (; 32 <= count - x; x += 32)
    widenThirtyTwo(pixels + 2 * x, out + 3 * x, k);
  if (16 <= count - x) {
    widenSixteen(pixels + 2 * x, out + 3 * x, k);
    x += 16;
  }
  if (x < count) widen565Ssse3(pixels + 2 * x, count - x, out + 3 * x);
}

// ---- literals of the 16-colour stream ---------------------------------------------------

// Where the escapes of a step lie, when the step holds nothing but literals and at most two
// escapes with their values: `stops` marks the bytes 00 to 07 and `sevens` the bytes 07 of
// a step of `width` bytes. The first stop is an escape (a 07 whose value lies in the step),
// its value is a literal whatever it is, and so on for the next; any other stop, or a third
// escape, leaves the step to the careful path. An escape's position is `width` where there
// is none.
struct StepEscapes {
  bool whole;
  unsigned first;
  unsigned second;
};

inline StepEscapes escapesOf(std::uint64_t stops, std::uint64_t sevens, unsigned width) {
  const std::uint64_t none = std::uint64_t{1} << width;
  const auto first = static_cast<unsigned>(std::countr_zero(stops | none));
  const bool firstIsEscape = first == width || (first + 1 < width && (sevens >> first & 1) != 0);
  const std::uint64_t afterFirst = stops & ~(std::uint64_t{3} << first);
  const auto second = static_cast<unsigned>(std::countr_zero(afterFirst | none));
  const bool secondIsEscape =
      second == width || (second + 1 < width && (sevens >> second & 1) != 0);
  const std::uint64_t afterSecond = afterFirst & ~(std::uint64_t{3} << second);
  return {firstIsEscape && secondIsEscape && afterSecond == 0, first, second};
}

// The input bytes that give the first `wanted` outputs of a whole step of `width` bytes, its
// escapes closed up: one more for each escape before them.
inline std::size_t bytesFor(std::size_t wanted, const StepEscapes& e, unsigned width) {
  return wanted + (wanted > e.first ? 1u : 0u) + (e.second < width && wanted >= e.second ? 1u : 0u);
}

// Sixteen stream bytes a step. A step of literals with up to two escapes whose values lie
// in it is stored whole, the escapes closed up, and the stream position moves on by sixteen
// whatever the bytes were, so that the loads do not wait for the decoding; the step that
// fills the strip takes only the bytes it needs. Any other step stores its bytes up to its
// first code, which is then taken alone.
[[gnu::always_inline]] inline LiteralTake planeLiteralsSteps(const std::uint8_t* in,
                                                             std::size_t available,
                                                             std::uint8_t* out, std::size_t rows) {
  const __m128i high = _mm_set1_epi8(byteOf(0xF8)), seven = _mm_set1_epi8(0x07);
  std::size_t from = 0;
  std::size_t i = 0;
  while (i < rows && 16 <= available - from) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from));
    const auto stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high), _mm_setzero_si128())));
    const auto sevens = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, seven)));
    const StepEscapes e = escapesOf(stops, sevens, 16);
    const std::size_t wanted = rows - i;
    if (e.whole) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       withoutByte(withoutByte(v, e.second), e.first));
      const std::size_t got =
          std::size_t{16} - (e.first < 16 ? 1u : 0u) - (e.second < 16 ? 1u : 0u);
      if (got >= wanted) return {rows, from + bytesFor(wanted, e, 16)};
      from += 16;
      i += got;
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    if (e.first >= wanted) return {rows, from + wanted};
    from += e.first;
    i += e.first;
    if (in[from] != 0x07 || 2 > available - from) return {i, from};
    out[i++] = in[from + 1];
    from += 2;
  }
  if (i == rows || from == available) return {i, from};
  const LiteralTake rest = planeLiteralsPlain(in + from, available - from, out + i, rows - i);
  return {i + rest.pixels, from + rest.bytes};
}

[[gnu::target("sse2")]] LiteralTake planeLiteralsSse2(const std::uint8_t* in, std::size_t available,
                                                      std::uint8_t* out, std::size_t rows) {
  return planeLiteralsSteps(in, available, out, rows);
}

// A bit for each of the 64 bytes of `a` and `b` (a first) that is 00 to 06 (`low`: a code,
// or an escape's value) and one for each that is 07 (`sevens`: an escape, or a value).
[[gnu::target("avx2")]] inline void planeMarks64(__m256i a, __m256i b, std::uint64_t& low,
                                                 std::uint64_t& sevens) {
  const __m256i six = _mm256_set1_epi8(0x06), seven = _mm256_set1_epi8(0x07);
  const auto lowA = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(a, six), a)));
  const auto lowB = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(b, six), b)));
  const auto sevensA =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, seven)));
  const auto sevensB =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, seven)));
  low = lowA | std::uint64_t{lowB} << 32;
  sevens = sevensA | std::uint64_t{sevensB} << 32;
}

// In each run of 07s of a window that starts at a code, not at an escape's value, the first
// is an escape, the second its value, the third an escape again, and so on. Subtracting the
// runs from their own bits moved up by one, with every odd bit set, borrows down each run and
// leaves set, once the odd bits are taken away again, the bits at an even distance from a
// run's first: its escapes, and after a run of odd length the value that ends it. The
// escapes are the marked bytes 07; the values that are not 07 are the marked others.
inline std::uint64_t escapesAndValuesOf(std::uint64_t sevens) {
  constexpr std::uint64_t odd = 0xAAAAAAAAAAAAAAAA;
  return (((sevens << 1) | odd) - sevens) ^ odd;
}

// Windows of 64 stream bytes, their codes found at once and the escapes told from their
// values by escapesAndValuesOf. A window is copied whole, its halves 32 bytes each, then
// once more from after each escape, each copy 32 bytes closed up over the escapes before
// it. An escape in a window's last byte leaves its value to the next window, whose first
// byte is then a literal whatever it is, so that the windows lie 64 bytes apart whatever
// they hold and the next window's loads need not wait for this one's codes. The copies go
// on past a code that ends the literals, and past the strip's end, into bytes the caller
// writes again: the loop tests for either once a window, after the copies, and works out
// where the literals end only when one is there. Loads reach 128 bytes past the window's
// start (the next window's), so the windows go while 128 stream bytes remain (near the
// stream's end, the sixteen-byte steps); stores reach 95 bytes past the rows written before
// the window, inside the room after the rows. The most common stretch, a few literals up to
// a code before any escape, needs no more than one copy: the first window looks for it
// before anything else. The bit tricks take BMI1 and BMI2, which every processor with AVX2
// has (the level asks for all three).
[[gnu::target("avx2,bmi,bmi2")]] LiteralTake planeLiteralsAvx2(const std::uint8_t* in,
                                                               std::size_t available,
                                                               std::uint8_t* out,
                                                               std::size_t rows) {
  if (available < 128) return planeLiteralsSteps(in, available, out, rows);
  const std::uint8_t* window = in;
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
  std::uint64_t low, sevens;
  planeMarks64(a, b, low, sevens);
  const auto first = static_cast<unsigned>(std::countr_zero(low | sevens));
  if (first < 64 && (sevens >> first & 1) == 0) { // no escape before the first code
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
    const std::size_t literals = std::min<std::size_t>(first, rows);
    return {literals, literals};
  }
  const std::uint8_t* const lastWindow = in + (available - 128);
  std::uint8_t* to = out; // where the window's first literal goes
  std::uint8_t* const end = out + rows;
  std::uint64_t value = 0; // 1: the window's first byte is the last one's escape value
  for (;;) {
    sevens &= ~value;
    const std::uint64_t marked = escapesAndValuesOf(sevens) | value;
    const std::uint64_t escapes = marked & sevens;
    const std::uint64_t stops = low & ~marked; // codes other than escapes
    // The upper half goes straight to its closed-up place, after the escapes of the lower
    // half; then each escape's copy of the 32 bytes after it reaches past the lower half's
    // end, or past the window's, and one copy an escape closes the window up.
    const auto lowEscapes = static_cast<std::size_t>(std::popcount(escapes & 0xFFFFFFFFu));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 - lowEscapes), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
    std::uint8_t* closed = to; // where the bytes after the next escape go, less its place
    for (std::uint64_t e = escapes; e != 0; e &= e - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(e));
      copy32(closed + at, window + at + 1);
      --closed;
    }
    const auto literals = static_cast<std::size_t>(64 - std::popcount(escapes));
    if (stops != 0 || literals >= static_cast<std::size_t>(end - to)) [[unlikely]] {
      // The literals up to the first stop, if any; the strip may end before.
      const std::uint64_t before = (stops - 1) & ~stops;
      const auto taken = static_cast<std::size_t>(std::popcount(before & ~escapes));
      const auto wanted = static_cast<std::size_t>(end - to);
      if (taken >= wanted) {
        // The byte of the last literal wanted: the wanted-th that is not an escape.
        const std::uint64_t last = _pdep_u64(std::uint64_t{1} << (wanted - 1), ~escapes);
        return {rows, static_cast<std::size_t>(window - in) +
                          static_cast<std::size_t>(std::countr_zero(last)) + 1};
      }
      return {static_cast<std::size_t>(to - out) + taken,
              static_cast<std::size_t>(window - in) +
                  static_cast<std::size_t>(std::countr_zero(stops))};
    }
    to += literals;
    value = escapes >> 63; // the next window's first byte is its value
    window += 64;
    if (window > lastWindow) {
      // Back to the escape whose value is left, which is inside the stream: the rest in steps.
      const std::size_t from = static_cast<std::size_t>(window - in) - value;
      const std::size_t i = static_cast<std::size_t>(to - out);
      const LiteralTake rest = planeLiteralsSteps(in + from, available - from, to, rows - i);
      return {i + rest.pixels, from + rest.bytes};
    }
    a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
    planeMarks64(a, b, low, sevens);
  }
}

// ---- codes of the 16-colour stream ------------------------------------------------------

// The stream bytes of each code 00 to 07, the code itself among them; a literal takes one.
constexpr std::uint8_t planeCodeBytes[8] = {2, 3, 4, 2, 2, 2, 1, 2};

// A run's bytes, 32 at first, then 64 a step: the stores reach up to 63 bytes past the run.
[[gnu::target("avx2"), gnu::always_inline]] inline void
planeRun(std::uint8_t* out, std::uint64_t count, __m256i pattern) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pattern);
  for (std::uint64_t i = 32; i < count; i += 64) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pattern);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), pattern);
  }
}

// A copy's bytes from `from`, XOR `mask`, stepped as runs are. Each 32 bytes are loaded
// before they are stored, so a source less than 32 bytes back gives its own bytes for
// those of the run; the bytes a load takes past the run (and past a strip) only reach bytes
// past the run, which the codes after it write again.
[[gnu::target("avx2"), gnu::always_inline]] inline void
planeCopy(std::uint8_t* out, const std::uint8_t* from, std::uint64_t count, __m256i mask) {
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), mask));
  for (std::uint64_t i = 32; i < count; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(a, mask));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), _mm256_xor_si256(b, mask));
  }
}

// The codes of a byte column, one step of the loop a code, t the column's position (plane k,
// row t - k * height) and stripEnd the end of plane k's strip. Only near the stream's end
// does a code's length need a look: elsewhere the four bytes the longest code reads are
// there. Runs and copies are cut at the column's end, and the next strip starts at its own
// first row; literal stretches go on into the next strip (its first code is their next byte
// either way).
[[gnu::target("avx2,bmi,bmi2")]] bool planeColumnAvx2(PlaneStream& stream, std::uint8_t* column,
                                                      const std::uint8_t* left,
                                                      std::size_t height) {
  const std::uint8_t* const in = stream.in;
  const std::size_t length = stream.length;
  std::size_t pos = stream.pos;
  std::uint8_t mask = stream.invertMask;
  const std::uint64_t size = 4 * std::uint64_t{height};
  std::uint64_t t = 0;
  std::uint64_t stripEnd = height;
  std::uint64_t k = 0;
  for (;;) {
    if (length - pos < 4) [[unlikely]] {
      if (pos == length || (in[pos] < 0x08 && planeCodeBytes[in[pos]] > length - pos)) return false;
    }
    const std::uint8_t code = in[pos];
    std::uint8_t* const out = column + t;
    std::uint64_t count;
    switch (code) {
    case 0x00: // column copy
      count = in[pos + 1] + 1u;
      planeCopy(out, left + t, std::min(count, size - t), _mm256_setzero_si256());
      pos += 2;
      break;
    case 0x01: // fill
      count = in[pos + 1] + 1u;
      planeRun(out, std::min(count, size - t), _mm256_set1_epi8(static_cast<char>(in[pos + 2])));
      pos += 3;
      break;
    case 0x02: { // pairs
      count = 2 * (in[pos + 1] + 1u);
      const auto pair = static_cast<short>(in[pos + 2] | in[pos + 3] << 8);
      planeRun(out, std::min(count, size - t), _mm256_set1_epi16(pair));
      pos += 4;
      break;
    }
    case 0x03:
    case 0x04:
    case 0x05: { // plane copy: only an earlier plane of the column has been written
      count = in[pos + 1] + 1u;
      const std::uint64_t source = code - 3u;
      const __m256i pattern = _mm256_set1_epi8(static_cast<char>(mask));
      if (source < k) {
        planeCopy(out, out - (k - source) * height, std::min(count, size - t), pattern);
      } else {
        planeRun(out, std::min(count, size - t), pattern);
      }
      mask = 0x00;
      pos += 2;
      break;
    }
    case 0x06:
      mask = 0xFF;
      pos += 1;
      continue;
    case 0x07: // escaped literal
      *out = in[pos + 1];
      count = 1;
      pos += 2;
      break;
    default: { // literals and escapes, down to the column's end at most
      // The stretches of the copies and runs are mostly a single literal before a code other
      // than an escape: those are one byte here, not a call.
      std::uint64_t taken;
      if (length - pos >= 2 && in[pos + 1] < 0x07) {
        *out = code;
        taken = 1;
        pos += 1;
      } else {
        const LiteralTake take = planeLiteralsAvx2(in + pos, length - pos, out, size - t);
        pos += take.bytes;
        taken = take.pixels;
      }
      t += taken;
      for (; t >= stripEnd; stripEnd += height) {
        if (++k == 4) {
          stream.pos = pos;
          stream.invertMask = mask;
          return true;
        }
      }
      continue;
    }
    }
    t += count;
    if (t >= stripEnd) {
      if (++k == 4) {
        stream.pos = pos;
        stream.invertMask = mask;
        return true;
      }
      t = stripEnd;
      stripEnd += height;
    }
  }
}

// ---- 16-colour packing ------------------------------------------------------------------

// Exchanges the bits of `a` under `mask << shift` with those of `b` under `mask` in every
// byte, as the decoder's own swapBits does on words.
template <int shift> inline void swapBits(__m128i& a, __m128i& b, __m128i mask) {
  const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(a, shift), b), mask);
  b = _mm_xor_si128(b, t);
  a = _mm_xor_si128(a, _mm_slli_epi16(t, shift));
}

// Sixteen rows of four columns: each column's plane bytes turned into its four pixel bytes
// by three steps of 2 x 2 block transposition (one row a byte), the bytes of a row put side
// by side, then the four columns' rows gathered into one 16-byte store a row. `plane` is
// row y0 of plane 0 of the first column, `row` the pixel bytes of image row y0; the rows
// below it in the image lie rowBytes before it each.
[[gnu::always_inline]] inline void packFourColumns(const std::uint8_t* plane,
                                                   std::size_t columnSize, std::size_t height,
                                                   std::uint8_t* row, std::size_t rowBytes) {
  const __m128i m55 = _mm_set1_epi8(0x55), m33 = _mm_set1_epi8(0x33), m0F = _mm_set1_epi8(0x0F);
  __m128i groups[4][4]; // [column][rows 0-3, 4-7, 8-11, 12-15], a row a 32-bit lane
  for (std::size_t c = 0; c < 4; ++c, plane += columnSize) {
    __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
    __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + height));
    __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 2 * height));
    __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 3 * height));
    swapBits<1>(p0, p1, m55);
    swapBits<1>(p2, p3, m55);
    swapBits<2>(p0, p2, m33);
    swapBits<2>(p1, p3, m33);
    swapBits<4>(p2, p3, m0F);
    swapBits<4>(p0, p1, m0F);
    // Pixel bytes 0 to 3 of each row: p3, p1, p2, p0.
    const __m128i low01 = _mm_unpacklo_epi8(p3, p1), low23 = _mm_unpacklo_epi8(p2, p0);
    const __m128i high01 = _mm_unpackhi_epi8(p3, p1), high23 = _mm_unpackhi_epi8(p2, p0);
    groups[c][0] = _mm_unpacklo_epi16(low01, low23);
    groups[c][1] = _mm_unpackhi_epi16(low01, low23);
    groups[c][2] = _mm_unpacklo_epi16(high01, high23);
    groups[c][3] = _mm_unpackhi_epi16(high01, high23);
  }
  for (std::size_t g = 0; g < 4; ++g) {
    const __m128i t0 = _mm_unpacklo_epi32(groups[0][g], groups[1][g]);
    const __m128i t1 = _mm_unpacklo_epi32(groups[2][g], groups[3][g]);
    const __m128i t2 = _mm_unpackhi_epi32(groups[0][g], groups[1][g]);
    const __m128i t3 = _mm_unpackhi_epi32(groups[2][g], groups[3][g]);
    std::uint8_t* const rows = row - 4 * g * rowBytes; // image row y0 + 4g and below
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows - rowBytes), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows - 2 * rowBytes), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows - 3 * rowBytes), _mm_unpackhi_epi64(t2, t3));
  }
}

// Each group of four columns down the whole groups of sixteen rows: the pixel bytes of a
// row of the group are written together.
[[gnu::target("sse2")]] void pack16ColourSse2(const std::uint8_t* first, std::size_t columnSize,
                                              std::size_t height, std::size_t columns,
                                              std::uint8_t* pixels, std::size_t rowBytes,
                                              std::size_t at) {
  std::uint8_t* const top = pixels + (height - 1) * rowBytes + at; // image row 0
  for (std::size_t c = 0; c < columns; c += 4) {
    const std::uint8_t* plane = first + c * columnSize;
    std::uint8_t* const row = top + 4 * c;
    for (std::size_t y0 = 0; 16 <= height - y0; y0 += 16)
      packFourColumns(plane + y0, columnSize, height, row - y0 * rowBytes, rowBytes);
  }
}

template <int shift>
[[gnu::target("avx2")]] inline void swapBits(__m256i& a, __m256i& b, __m256i mask) {
  const __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi16(a, shift), b), mask);
  b = _mm256_xor_si256(b, t);
  a = _mm256_xor_si256(a, _mm256_slli_epi16(t, shift));
}

// Sixteen bytes at `low` in lane 0, sixteen at `high` in lane 1.
[[gnu::target("avx2")]] inline __m256i loadTwo(const std::uint8_t* low, const std::uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The four-column steps on column c (lane 0) and column c + 4 (lane 1), sixteen rows of
// each: the bit swaps of their planes, then their pixel bytes gathered, a row's four bytes a
// 32-bit lane, rows 0-3, 4-7, 8-11 and 12-15 in groups[0] to groups[3].
[[gnu::target("avx2"), gnu::always_inline]] inline void
packColumnPair(const std::uint8_t* plane, std::size_t besideAt, std::size_t height, __m256i m55,
               __m256i m33, __m256i m0F, __m256i (&groups)[4]) {
  const std::uint8_t* const beside = plane + besideAt;
  __m256i p0 = loadTwo(plane, beside), p1 = loadTwo(plane + height, beside + height);
  __m256i p2 = loadTwo(plane + 2 * height, beside + 2 * height);
  __m256i p3 = loadTwo(plane + 3 * height, beside + 3 * height);
  swapBits<1>(p0, p1, m55);
  swapBits<1>(p2, p3, m55);
  swapBits<2>(p0, p2, m33);
  swapBits<2>(p1, p3, m33);
  swapBits<4>(p2, p3, m0F);
  swapBits<4>(p0, p1, m0F);
  const __m256i low01 = _mm256_unpacklo_epi8(p3, p1), low23 = _mm256_unpacklo_epi8(p2, p0);
  const __m256i high01 = _mm256_unpackhi_epi8(p3, p1), high23 = _mm256_unpackhi_epi8(p2, p0);
  groups[0] = _mm256_unpacklo_epi16(low01, low23);
  groups[1] = _mm256_unpackhi_epi16(low01, low23);
  groups[2] = _mm256_unpacklo_epi16(high01, high23);
  groups[3] = _mm256_unpackhi_epi16(high01, high23);
}

// Eight columns down all their whole groups of sixteen rows, column c beside column c + 4
// (lanes 0 and 1), so that a row's 32 bytes of the eight columns leave in one store. The
// masks are made once for the whole block, and the columns and rows are stepped from one
// pointer each rather than held in a register apiece (which spilled them). Each group asks
// for the cache lines a quarter of the 32 plane strips need four groups on, so that the
// strips' next lines are there when a group first reads them (the decoding of the block's
// later columns has pushed many of them out to the second-level cache).
[[gnu::target("avx2"), gnu::noinline]] void packEightColumns(const std::uint8_t* plane,
                                                             std::size_t columnSize,
                                                             std::size_t height, std::uint8_t* row,
                                                             std::size_t rowBytes) {
  const __m256i m55 = _mm256_set1_epi8(0x55), m33 = _mm256_set1_epi8(0x33),
                m0F = _mm256_set1_epi8(0x0F);
  constexpr std::size_t ahead = 64; // rows, four groups
  const std::size_t besideAt = 4 * columnSize;
  for (std::size_t y0 = 0; 16 <= height - y0; y0 += 16, plane += 16, row -= 16 * rowBytes) {
    if (ahead + 16 <= height - y0) {
      const std::uint8_t* const next = plane + (y0 / 16 % 4) * columnSize + ahead;
      for (std::size_t k = 0; k < 4; ++k) {
        _mm_prefetch(reinterpret_cast<const char*>(next + k * height), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next + besideAt + k * height), _MM_HINT_T0);
      }
    }
    __m256i groups[4][4]; // [column pair][rows 0-3, 4-7, 8-11, 12-15], a row a 32-bit lane
    const std::uint8_t* column = plane;
#pragma GCC unroll 4
    for (std::size_t c = 0; c < 4; ++c, column += columnSize) {
      packColumnPair(column, besideAt, height, m55, m33, m0F, groups[c]);
      asm("" : "+r"(column)); // keeps the one stepped pointer
    }
    std::uint8_t* rows = row; // image row y0, then the rows below it
#pragma GCC unroll 4
    for (std::size_t g = 0; g < 4; ++g) {
      const __m256i t0 = _mm256_unpacklo_epi32(groups[0][g], groups[1][g]);
      const __m256i t1 = _mm256_unpacklo_epi32(groups[2][g], groups[3][g]);
      const __m256i t2 = _mm256_unpackhi_epi32(groups[0][g], groups[1][g]);
      const __m256i t3 = _mm256_unpackhi_epi32(groups[2][g], groups[3][g]);
      const __m256i rowBytesOf[4] = {_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1),
                                     _mm256_unpacklo_epi64(t2, t3), _mm256_unpackhi_epi64(t2, t3)};
#pragma GCC unroll 4
      for (const __m256i& bytes : rowBytesOf) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows), bytes);
        rows -= rowBytes;
        asm("" : "+r"(rows)); // keeps the one stepped pointer
      }
    }
  }
}

// Eight columns at a time, and the four after the last eight with the four-column steps.
[[gnu::target("avx2")]] void pack16ColourAvx2(const std::uint8_t* first, std::size_t columnSize,
                                              std::size_t height, std::size_t columns,
                                              std::uint8_t* pixels, std::size_t rowBytes,
                                              std::size_t at) {
  std::uint8_t* const top = pixels + (height - 1) * rowBytes + at; // image row 0
  std::size_t c = 0;
  for (; 8 <= columns - c; c += 8)
    packEightColumns(first + c * columnSize, columnSize, height, top + 4 * c, rowBytes);
  if (c < columns) {
    const std::uint8_t* plane = first + c * columnSize;
    std::uint8_t* const row = top + 4 * c;
    for (std::size_t y0 = 0; 16 <= height - y0; y0 += 16)
      packFourColumns(plane + y0, columnSize, height, row - y0 * rowBytes, rowBytes);
  }
}

} // namespace

const PixelKernels sse2Kernels{KernelLevel::Sse2, literals8Sse2, runs8Sse2,        literals16Sse2,
                               packed16Sse2,      widen565Sse2,  pack16ColourSse2, pms16CodesSse2,
                               planeLiteralsSse2, nullptr};
const PixelKernels ssse3Kernels{KernelLevel::Ssse3, literals8Sse2, runs8Sse2,        literals16Sse2,
                                packed16Sse2,       widen565Ssse3, pack16ColourSse2, pms16CodesSse2,
                                planeLiteralsSse2,  nullptr};
const PixelKernels avx2Kernels{KernelLevel::Avx2, literals8Avx2,  runs8Avx2,        literals16Avx2,
                               packed16Avx2,      widen565Avx2,   pack16ColourAvx2, pms16CodesAvx2,
                               planeLiteralsAvx2, planeColumnAvx2};

} // namespace quorvex

#endif
