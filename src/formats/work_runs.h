#pragma once

// The runs that the stream decoders write into a WorkBuffer at the output position o.
// Each writes `length` bytes unless the buffer ends first; it then writes what fits and
// returns false, so that the decoder can stop there. The caller keeps o <= work.size().
//
// Each run tests once whether it fits wholly (and, for a copy, whether its source lies
// inside the buffer and does not overlap what it writes); only when it does not does it
// fall back to the careful loop that checks every byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quorvex {

// `value`, `length` times.
inline bool fillRun(std::span<std::uint8_t> work, std::size_t o, std::size_t length,
                    std::uint8_t value) {
  const std::size_t room = work.size() - o;
  const std::size_t count = std::min(length, room);
  std::memset(work.data() + o, value, count);
  return count == length;
}

// The `period` bytes of `pattern` over and over, `length` bytes in all.
inline bool patternRun(std::span<std::uint8_t> work, std::size_t o, std::size_t length,
                       const std::uint8_t* pattern, std::size_t period) {
  std::uint8_t* out = work.data() + o;
  const std::size_t room = work.size() - o;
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
                    std::size_t distance) {
  std::uint8_t* const base = work.data();
  const std::size_t room = work.size() - o;
  if (length <= room && distance <= o && length <= distance) {
    std::memcpy(base + o, base + o - distance, length);
    return true;
  }
  const std::size_t count = std::min(length, room);
  for (std::size_t at = o; at < o + count; ++at) {
    base[at] = at >= distance ? base[at - distance] : std::uint8_t{0};
  }
  return count == length;
}

} // namespace quorvex
