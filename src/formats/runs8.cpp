#include "formats/runs8.h"

#include "formats/pixel_kernels.h"
#include "formats/work_runs.h"

#include <algorithm>

namespace quorvex {

bool decodeRuns8(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work) {
  if (width <= 0 || height <= 0) return true;
  const std::size_t rowBytes = static_cast<std::size_t>(width);
  if (stride < rowBytes) return false;
  const std::uint8_t* const in = stream.data();
  const std::size_t inEnd = stream.size();
  std::uint8_t* const out = work.data();
  const std::size_t end = work.size();
  std::size_t ip = 0; // input position
  std::size_t o = 0;  // output position
  const Literals8 literals = pixelKernels().literals8;

  for (std::int32_t y = 0; y < height; ++y) {
    // A run that went past the previous row's end has pushed this row's start along; once
    // the start lies past the buffer, no row that is left has a byte to write.
    if (o >= end) return true;
    std::size_t x = 0;
    while (x < rowBytes) {
      if (ip == inEnd) return false;
      const std::uint8_t code = in[ip];
      const std::size_t limit = std::min(end, o + (rowBytes - x)); // the row's end
      std::size_t run = 0;
      switch (code) {
      case 0xFC: { // FC n a b: the pair a, b, n + 3 times
        if (4 > inEnd - ip) return false;
        run = 2 * (std::size_t{in[ip + 1]} + 3);
        const bool whole = patternRun(work, o, run, in + ip + 2, 2, limit);
        ip += 4;
        if (!whole) return true;
        break;
      }
      case 0xFD: // FD n a: a, n + 4 times
        if (3 > inEnd - ip) return false;
        run = std::size_t{in[ip + 1]} + 4;
        if (!fillRun(work, o, run, in[ip + 2], limit)) return true;
        ip += 3;
        break;
      case 0xFE: // FE n: n + 3 bytes from two rows up
        if (2 > inEnd - ip) return false;
        run = std::size_t{in[ip + 1]} + 3;
        if (!copyRun(work, o, run, 2 * stride, limit)) return true;
        ip += 2;
        break;
      case 0xFF: // FF n: n + 3 bytes from the row above
        if (2 > inEnd - ip) return false;
        run = std::size_t{in[ip + 1]} + 3;
        if (!copyRun(work, o, run, stride, limit)) return true;
        ip += 2;
        break;
      case 0xF8: // F8 v: the literal v, and the pixels after it
        if (2 > inEnd - ip) return false;
        [[fallthrough]];
      default: { // pixels, and F8 escapes among them: take all that follow, up to the row's end
        const std::size_t room = std::min(rowBytes - x, end - o);
        if (room == 0) return true; // the buffer is full (the row and the stream are not)
        if (code != 0xF8 && (1 == inEnd - ip || in[ip + 1] >= 0xFC)) {
          out[o] = code; // a lone pixel before a run, as outlines have: no loop to start
          run = 1;
          ip += 1;
          break;
        }
        const LiteralTake take = literals(in + ip, inEnd - ip, out + o, room);
        run = take.pixels; // at least the pixel at ip
        ip += take.bytes;
        break;
      }
      }
      o += run;
      x += run;
    }
    o = skipPadding(work, o, stride - rowBytes);
  }
  return true;
}

} // namespace quorvex
