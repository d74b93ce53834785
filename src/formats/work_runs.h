#pragma once

// The runs that the stream decoders write into a WorkBuffer at the output position o.
// Each writes `length` bytes unless the buffer ends first; it then writes what fits and
// returns false, so that the decoder can stop there. The caller keeps o <= work.size().
//
// Each run tests once whether it fits wholly (and, for a copy, whether its source lies
// inside the buffer and does not overlap what it writes); only when it does not does it
// fall back to the careful loop that checks every byte.
//
// `limit` (at most work.size()) is where the bytes that a run may write past itself end:
// the end of the row it starts in. The decoder writes every byte of the row after the run
// before anything reads it (copies read only before o), so a short run may be one 16-byte
// store that reaches past its end, where the row has room for it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quorvex {

// Writes `length` bytes (at least 8, a multiple of the pattern's period) of a pattern
// whose period divides 8, `word` holding its first eight bytes. Sixteen bytes a step: the
// compiler would turn a memset of a run this short into a slow string instruction. The last
// store may overlap the one before it; it starts in phase, so it writes the same bytes.
inline void storeRepeated(std::uint8_t* out, std::size_t length, std::uint64_t word) {
  const std::uint64_t block[2] = {word, word}; // one 16-byte store a step, where there is one
  std::size_t done = 0;
  for (; 32 <= length - done; done += 32) { // two 16-byte steps a turn, for long runs
    std::memcpy(out + done, block, 16);
    std::memcpy(out + done + 16, block, 16);
  }
  if (16 <= length - done) {
    std::memcpy(out + done, block, 16);
    done += 16;
  }
  if (8 <= length - done) {
    std::memcpy(out + done, &word, 8);
    done += 8;
  }
  if (done < length) std::memcpy(out + length - 8, &word, 8);
}

// Writes the first `count` bytes (0 to 8) of `word`, in memory order, to the eight bytes at
// `out`, all of which lie inside the buffer: the bytes after them are read and put back as
// they were, so that the store needs no branch on the count and changes nothing past it.
inline void storeLeading(std::uint8_t* out, std::uint64_t word, std::size_t count) {
  constexpr bool little = std::endian::native == std::endian::little;
  const std::uint64_t keep = count == 8 ? 0
                             : little   ? ~std::uint64_t{0} << (8 * count)
                                        : ~std::uint64_t{0} >> (8 * count);
  std::uint64_t old;
  std::memcpy(&old, out, 8);
  const std::uint64_t merged = (word & ~keep) | (old & keep);
  std::memcpy(out, &merged, 8);
}

// True when the sixteen bytes from o lie before `limit`.
inline bool sixteenFit(std::size_t o, std::size_t limit) { return o < limit && 16 <= limit - o; }

// `value`, `length` times.
inline bool fillRun(std::span<std::uint8_t> work, std::size_t o, std::size_t length,
                    std::uint8_t value, std::size_t limit) {
  const std::size_t room = work.size() - o;
  if (length <= 16 && length <= room && sixteenFit(o, limit)) {
    std::memset(work.data() + o, value, 16);
    return true;
  }
  if (8 <= length && length <= room) {
    storeRepeated(work.data() + o, length, value * std::uint64_t{0x0101010101010101});
    return true;
  }
  const std::size_t count = std::min(length, room);
  std::memset(work.data() + o, value, count);
  return count == length;
}

// The first eight bytes of a pattern of period 2 or 4, repeated: the pattern's bytes in
// memory order, copied into a word of their size and spread by a multiplication.
inline std::uint64_t patternWord(const std::uint8_t* pattern, std::size_t period) {
  if (period == 2) {
    std::uint16_t pair;
    std::memcpy(&pair, pattern, 2);
    return pair * std::uint64_t{0x0001000100010001};
  }
  std::uint32_t quad;
  std::memcpy(&quad, pattern, 4);
  return quad * std::uint64_t{0x0000000100000001};
}

// The `period` bytes of `pattern` over and over, `length` bytes in all.
inline bool patternRun(std::span<std::uint8_t> work, std::size_t o, std::size_t length,
                       const std::uint8_t* pattern, std::size_t period, std::size_t limit) {
  std::uint8_t* out = work.data() + o;
  const std::size_t room = work.size() - o;
  const bool even = (period == 2 || period == 4) && length % period == 0;
  if (even && length <= 16 && length <= room && sixteenFit(o, limit)) {
    const std::uint64_t word = patternWord(pattern, period);
    std::memcpy(out, &word, 8);
    std::memcpy(out + 8, &word, 8);
    return true;
  }
  if (even && length <= room && 8 <= length) {
    storeRepeated(out, length, patternWord(pattern, period));
    return true;
  }
  if (length <= room && period <= length) {
    // Doubling: every copy reads a stretch already written.
    std::memcpy(out, pattern, period);
    std::size_t done = period;
    while (done < length) {
      const std::size_t step = std::min(done, length - done);
      std::memcpy(out + done, out, step);
      done += step;
    }
    return true;
  }
  const std::size_t count = std::min(length, room);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = pattern[i % period];
  return count == length;
}

// `length` bytes, each taken from `distance` bytes before it, lowest address first, so that
// a copy longer than its distance repeats what it has just written. A source byte before
// the buffer's start reads 0.
inline bool copyRun(std::span<std::uint8_t> work, std::size_t o, std::size_t length,
                    std::size_t distance, std::size_t limit) {
  std::uint8_t* const base = work.data();
  const std::size_t room = work.size() - o;
  if (length <= 16 && 16 <= distance && distance <= o && length <= room && sixteenFit(o, limit)) {
    // Sixteen bytes that end before the row's end, from sixteen or more bytes back.
    std::memcpy(base + o, base + o - distance, 16);
    return true;
  }
  if (length <= room && distance <= o && length <= distance) {
    // The source does not overlap what is written, so a last 16-byte step that overlaps the
    // one before it copies the same bytes again. (The compiler would turn a memcpy of a run
    // this short into a string instruction that is slower.)
    std::uint8_t* const to = base + o;
    const std::uint8_t* const from = to - distance;
    if (length < 16) {
      std::memcpy(to, from, length);
      return true;
    }
    std::size_t done = 0;
    for (; 32 <= length - done; done += 32) // two 16-byte steps a turn, for long copies
      std::memcpy(to + done, from + done, 32);
    if (16 <= length - done) {
      std::memcpy(to + done, from + done, 16);
      done += 16;
    }
    if (done < length) std::memcpy(to + length - 16, from + length - 16, 16);
    return true;
  }
  const std::size_t count = std::min(length, room);
  for (std::size_t at = o; at < o + count; ++at) {
    base[at] = at >= distance ? base[at - distance] : std::uint8_t{0};
  }
  return count == length;
}

// Steps over the padding after a row, zeroing what of it lies in the buffer. Everything the
// decoders write goes at or after o and everything they read lies before it, so a byte
// before o that no code wrote is one of these: a later copy, or the placing of the rows
// after a run that went past a row's end, may read it, and must read 0.
inline std::size_t skipPadding(std::span<std::uint8_t> work, std::size_t o, std::size_t padding) {
  if (o < work.size()) std::memset(work.data() + o, 0, std::min(padding, work.size() - o));
  return o + padding;
}

} // namespace quorvex
