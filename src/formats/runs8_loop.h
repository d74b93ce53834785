#pragma once

// The loop of the 8-bit run-length stream (see runs8.h), written once and built at each
// kernel level with that level's 32-byte stores, so that the code's dispatch and its
// stores sit in one function with no call per code.
//
// The stream is made of many short codes (dithered art is mostly pairs, fills and copies of
// a few bytes), so the cost is in reading and dispatching a code, not in its stores. While
// the stream has 32 bytes left and the output has 32 bytes of room, each code of up to 32
// bytes is one unconditional 32-byte store, with no test of the buffer's end; longer copies
// go in steps of 64 bytes while the image has room for their last step. Near the ends, and
// for longer fills and pairs, the careful forms of work_runs.h take over.
//
// A store may write past its run: every byte from o on is written again, in order, by the
// codes that follow or by the zeroing of a row's padding, before anything reads it (copies
// read only before o). Only the bytes after the last row's end are never written again, so
// no store reaches past where the last row ends at the earliest: (height - 1) * stride +
// rowBytes, or the buffer's end.

#include "formats/pixel_kernels.h"
#include "formats/work_runs.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace quorvex {

// The widest store of the loop, and the stream bytes a code in the fast part may read.
inline constexpr std::size_t runs8Store = 32;

// Where the loop stands: the input and output positions, the end of the row's own bytes,
// and the rows not yet finished.
struct Runs8Position {
  std::size_t ip;
  std::size_t o;
  std::size_t rowEnd;
  std::size_t rowsLeft;
};

enum class Runs8Step { Going, Whole, RanOut };

// One code the careful way, every read and write checked, near the ends of the stream and
// the buffer: out of line, so that the fast loop keeps its values in registers.
[[gnu::noinline]] inline Runs8Step runs8CarefulStep(std::span<const std::uint8_t> stream,
                                                    std::size_t rowBytes, std::size_t stride,
                                                    std::span<std::uint8_t> work,
                                                    Literals8 literals, Runs8Position& at) {
  const std::uint8_t* const in = stream.data();
  const std::size_t inEnd = stream.size();
  std::uint8_t* const out = work.data();
  const std::size_t end = work.size();
  std::size_t ip = at.ip;
  const std::size_t o = at.o;
  const std::size_t rowEnd = at.rowEnd;
  if (ip == inEnd) return Runs8Step::RanOut;
  const std::uint8_t code = in[ip];
  const std::size_t limit = std::min(end, rowEnd);
  std::size_t run = 0;
  switch (code) {
  case 0xFC: { // FC n a b
    if (4 > inEnd - ip) return Runs8Step::RanOut;
    run = 2 * (std::size_t{in[ip + 1]} + 3);
    if (!patternRun(work, o, run, in + ip + 2, 2, limit)) return Runs8Step::Whole;
    ip += 4;
    break;
  }
  case 0xFD: // FD n a
    if (3 > inEnd - ip) return Runs8Step::RanOut;
    run = std::size_t{in[ip + 1]} + 4;
    if (!fillRun(work, o, run, in[ip + 2], limit)) return Runs8Step::Whole;
    ip += 3;
    break;
  case 0xFE: // FE n
    if (2 > inEnd - ip) return Runs8Step::RanOut;
    run = std::size_t{in[ip + 1]} + 3;
    if (!copyRun(work, o, run, 2 * stride, limit)) return Runs8Step::Whole;
    ip += 2;
    break;
  case 0xFF: // FF n
    if (2 > inEnd - ip) return Runs8Step::RanOut;
    run = std::size_t{in[ip + 1]} + 3;
    if (!copyRun(work, o, run, stride, limit)) return Runs8Step::Whole;
    ip += 2;
    break;
  case 0xF8: // F8 v: the literal v, and the pixels after it
    if (2 > inEnd - ip) return Runs8Step::RanOut;
    [[fallthrough]];
  default: { // pixels, and F8 escapes among them, up to the row's end
    const std::size_t room = limit - o;
    if (room == 0) return Runs8Step::Whole; // the buffer is full (the row and the stream are not)
    const LiteralTake take = literals(in + ip, inEnd - ip, out + o, room);
    run = take.pixels; // at least the pixel at ip
    ip += take.bytes;
    break;
  }
  }
  at.ip = ip;
  at.o = o + run;
  if (at.o >= rowEnd) {
    at.o = skipPadding(work, at.o, stride - rowBytes);
    if (--at.rowsLeft == 0 || at.o >= end) return Runs8Step::Whole;
    at.rowEnd = at.o + rowBytes;
  }
  return Runs8Step::Going;
}

// `Stores` gives, for 32 bytes at `out`:
//   fill(out, value)         `value` in every byte
//   pairs(out, pair)         the two bytes at `pair`, over and over
//   copy(out, from)          the 32 bytes at `from`, which end at or before `out`
//   stops(in)                a bit for each of the 32 stream bytes at `in` that is F8 or
//                            FC-FF (bit i for in[i])
//   literals(out, in)        the 32 stream bytes at `in` as they stand
//   copyLong(out, from, n)   the n bytes (at most 258) at `from`, 32 or more bytes back, in
//                            steps of 64 bytes, each 32 bytes loaded after the 32 before
//                            them are stored
//   stretch(in, out, at, rowBytes, padding, fastIn, fastOut)  where a level has it: the
//                            pixels and escapes from at.ip up to a run code or the fast
//                            part's bounds, on into the rows after while each ends with
//                            them, `at` moved past them (left at a row's end where the next
//                            row is the last or starts past the fast part); taken where a
//                            step holds more than one escape or a code
// `literals` is the careful literal loop of the same level.
template <typename Stores>
[[gnu::always_inline]] inline bool
decodeRuns8Steps(std::span<const std::uint8_t> stream, std::size_t rowBytes, std::size_t height,
                 std::size_t stride, std::span<std::uint8_t> work, Literals8 literals) {
  const std::uint8_t* const in = stream.data();
  const std::size_t inEnd = stream.size();
  std::uint8_t* const out = work.data();
  const std::size_t end = work.size();
  const std::size_t padding = stride - rowBytes;

  // Where the last row ends at the earliest, and so where the stores may reach.
  std::size_t storeEnd = end;
  if ((height - 1) <= (std::numeric_limits<std::size_t>::max() - rowBytes) / stride)
    storeEnd = std::min(end, (height - 1) * stride + rowBytes);
  // The fast part runs while ip < fastIn and o < fastOut.
  const std::size_t fastIn = inEnd >= runs8Store ? inEnd - runs8Store + 1 : 0;
  const std::size_t fastOut = storeEnd >= runs8Store ? storeEnd - runs8Store + 1 : 0;
  // A long copy (up to 258 bytes) in steps of 64 bytes writes up to 320.
  const std::size_t longOut = storeEnd >= 320 ? storeEnd - 320 + 1 : 0;
  // A step of pixels closed up over an escape reads 65 stream bytes (and writes 64).
  const std::size_t wholeIn = inEnd >= 65 ? inEnd - 65 + 1 : 0;
  // A copy is one store only from 32 or more bytes back; the fast part's test o >= from
  // also checks that the source lies inside the buffer.
  const std::size_t never = std::numeric_limits<std::size_t>::max();
  const std::size_t fromAbove = stride >= runs8Store ? stride : never;
  const std::size_t fromTwoUp =
      stride <= never / 2 && 2 * stride >= runs8Store ? 2 * stride : never;

  std::size_t ip = 0;            // input position
  std::size_t o = 0;             // output position, always before rowEnd at a code
  std::size_t rowEnd = rowBytes; // where the row's own bytes end
  std::size_t rowsLeft = height;

  for (;;) {
    // The fast part: one code a step, its bounds checked by the loop's test.
    while (ip < fastIn && o < fastOut) {
      const std::uint8_t code = in[ip];
      if (code < 0xF8 || (code > 0xF8 && code < 0xFC)) {
        if (in[ip + 1] >= 0xFC) { // a lone pixel before a run, as outlines have
          out[o] = code;
          ip += 1;
          o += 1;
        } else {
          // Pixels, 32 stream bytes a step while the row has room for them. A step with no
          // code, or with one escape whose value follows it, is stored whole: the step as it
          // stands, then the 32 bytes after the escape one byte lower, over the escape (past
          // the step's pixels where there is none). The stream moves on by 32 whatever the
          // bytes were (33 after an escape in the step's last byte, whose value is the next
          // byte), so that the next load need not wait for this step's decoding. Otherwise
          // the step's pixels up to its first code are taken, and the code is dispatched as
          // any other. A step writes no more pixels than it reads bytes, so the steps stay
          // inside the row while the stream has not moved on by more than the row's room.
          const std::size_t stepEnd = std::min(rowEnd, storeEnd - runs8Store);
          const std::size_t stepIn = o + runs8Store <= stepEnd
                                         ? std::min(wholeIn, ip + (stepEnd - runs8Store - o) + 1)
                                         : 0;
          bool stopped = false; // the steps stopped at a code
          while (ip < stepIn) {
            const std::uint32_t stops = Stores::stops(in + ip);
            const auto first = static_cast<std::size_t>(std::countr_zero(stops)); // 32: none
            // The escape's own byte and its value (any byte) may be stops; nothing after them.
            const unsigned escape = (in[ip + first] == 0xF8 ? 1u : 0u) | (first == 32 ? 1u : 0u);
            if (((stops & ~(std::uint64_t{3} << first)) | (escape ^ 1u)) != 0) {
              if constexpr (requires { Stores::stretch; }) {
                if (first < 32 && in[ip + first] == 0xF8) {
                  // Escapes close together: the level's own stretch takes the rest.
                  Runs8Position at{ip, o, rowEnd, rowsLeft};
                  Stores::stretch(in, out, at, rowBytes, padding, fastIn, fastOut);
                  ip = at.ip;
                  o = at.o;
                  rowEnd = at.rowEnd;
                  rowsLeft = at.rowsLeft;
                  stopped = true;
                  break;
                }
              }
              Stores::literals(out + o, in + ip);
              ip += first;
              o += first;
              stopped = true;
              break;
            }
            Stores::literals(out + o, in + ip);
            Stores::literals(out + o + first, in + ip + first + 1);
            ip += runs8Store;
            o += 31 + (first >> 5);
            if (first == 31) [[unlikely]] { // its value, the next step's first byte
              ip += 1;
              o += 1;
            }
          }
          if (!stopped) { // the row's last pixels, or the last steps of the stream or the image
            const std::uint32_t stops = Stores::stops(in + ip);
            Stores::literals(out + o, in + ip);
            const std::size_t take =
                std::min(static_cast<std::size_t>(std::countr_zero(stops)), rowEnd - o);
            ip += take;
            o += take;
          }
        }
      } else {
        std::size_t run;
        switch (code) {
        case 0xF8: // F8 v: the literal v
          out[o] = in[ip + 1];
          ip += 2;
          o += 1;
          break;
        case 0xFC: // FC n a b: the pair a, b, n + 3 times
          run = 2 * (std::size_t{in[ip + 1]} + 3);
          if (run <= runs8Store) {
            Stores::pairs(out + o, in + ip + 2);
          } else if (!patternRun(work, o, run, in + ip + 2, 2, storeEnd)) {
            return true;
          }
          ip += 4;
          o += run;
          break;
        case 0xFD: // FD n a: a, n + 4 times
          run = std::size_t{in[ip + 1]} + 4;
          if (run <= runs8Store) {
            Stores::fill(out + o, in[ip + 2]);
          } else if (!fillRun(work, o, run, in[ip + 2], storeEnd)) {
            return true;
          }
          ip += 3;
          o += run;
          break;
        case 0xFE: // FE n: n + 3 bytes from two rows up
          run = std::size_t{in[ip + 1]} + 3;
          if (o >= fromTwoUp && run <= runs8Store) {
            Stores::copy(out + o, out + o - 2 * stride);
          } else if (o >= fromTwoUp && o < longOut) {
            Stores::copyLong(out + o, out + o - 2 * stride, run);
          } else if (!copyRun(work, o, run, 2 * stride, storeEnd)) {
            return true;
          }
          ip += 2;
          o += run;
          break;
        default: // FF n: n + 3 bytes from the row above
          run = std::size_t{in[ip + 1]} + 3;
          if (o >= fromAbove && run <= runs8Store) {
            Stores::copy(out + o, out + o - stride);
          } else if (o >= fromAbove && o < longOut) {
            Stores::copyLong(out + o, out + o - stride, run);
          } else if (!copyRun(work, o, run, stride, storeEnd)) {
            return true;
          }
          ip += 2;
          o += run;
          break;
        }
      }
      if (o >= rowEnd) {
        o = skipPadding(work, o, padding);
        if (--rowsLeft == 0 || o >= end) return true;
        rowEnd = o + rowBytes;
      }
    }

    // The careful part: one code, every read and write checked.
    Runs8Position at{ip, o, rowEnd, rowsLeft};
    const Runs8Step step = runs8CarefulStep(stream, rowBytes, stride, work, literals, at);
    if (step != Runs8Step::Going) return step == Runs8Step::Whole;
    ip = at.ip;
    o = at.o;
    rowEnd = at.rowEnd;
    rowsLeft = at.rowsLeft;
  }
}

} // namespace quorvex
