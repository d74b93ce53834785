#include "formats/pms16.h"

#include "formats/pixel_kernels.h"
#include "formats/work_runs.h"

#include <algorithm>

namespace quorvex {

bool decodePms16(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work) {
  if (width <= 0 || height <= 0) return true;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  if (stride < rowBytes) return false;
  const std::uint8_t* const in = stream.data();
  const std::size_t inEnd = stream.size();
  std::uint8_t* const out = work.data();
  const std::size_t end = work.size();
  const std::size_t padding = stride - rowBytes;
  const PixelKernels& kernels = pixelKernels();

  // The fast loop runs from where every copy reads inside the buffer to where the stream or
  // the image's rows no longer hold the most one code reads and writes; the loop here takes
  // the codes before and after it, each checked on its own.
  const std::size_t imageEnd = std::min(end, static_cast<std::size_t>(height) * stride);
  const bool fast = kernels.pms16Codes != nullptr && stride >= 32 && inEnd >= pms16CodeReach &&
                    imageEnd > pms16CodeStores;
  const std::size_t fastFrom = 2 * stride + 2;
  const std::size_t fastInEnd = fast ? inEnd - pms16CodeReach : 0;
  const std::size_t fastOutEnd = fast ? imageEnd - pms16CodeStores : 0;
  const Pms16Frame frame{in, inEnd, out, end, imageEnd, stride, rowBytes};

  Pms16Cursor at{0, 0, rowBytes, static_cast<std::size_t>(height)};
  for (;;) {
    if (fast && at.o >= fastFrom && at.o <= fastOutEnd && at.ip <= fastInEnd) {
      at = kernels.pms16Codes(frame, at);
      // It stops inside a row only before the buffer's end: past it, a row is to start.
      if (at.rowsLeft == 0 || at.o >= end) return true;
    }
    if (at.ip == inEnd) return false;
    std::size_t& ip = at.ip;
    const std::size_t o = at.o;
    const std::uint8_t code = in[ip];
    const std::size_t limit = std::min(end, at.rowEnd); // the row's end
    const std::size_t rowLeft = (at.rowEnd - o) / 2;    // in pixels
    std::size_t run = 0;                                // in pixels
    switch (code) {
    case 0xF8: // F8 lo hi: the pixel (lo, hi)
      if (3 > inEnd - ip) return false;
      if (!patternRun(work, o, 2, in + ip + 1, 2, limit)) return true;
      run = 1;
      ip += 3;
      break;
    case 0xF9: { // F9 n g b0 .. bn: n + 1 packed pixels
      if (3 > inEnd - ip) return false;
      run = std::size_t{in[ip + 1]} + 1;
      if (run > inEnd - ip - 3) return false;
      // A run that ends inside the row goes on with the literals after it.
      const std::size_t room = std::min(rowLeft, (end - o) / 2);
      if (run <= room) {
        const LiteralTake take = kernels.literals16(in + ip, inEnd - ip, out + o, room);
        run = take.pixels; // at least the packed run
        ip += take.bytes;
        break;
      }
      const std::uint8_t g = in[ip + 2];
      const std::uint8_t* own = in + ip + 3;
      const std::size_t count = std::min(run, (end - o) / 2);
      kernels.packed16(g, own, count, out + o);
      if (count < run) {
        // The buffer ends inside a pixel when its size is odd: its low byte still fits.
        if (o + 2 * count < end) out[o + 2 * count] = packedLow(g, own[count]);
        return true;
      }
      ip += 3 + run;
      break;
    }
    case 0xFA: // FA: the pixel one to the right in the row above
      if (!copyRun(work, o, 2, stride - 2, limit)) return true;
      run = 1;
      ip += 1;
      break;
    case 0xFB: // FB: the pixel one to the left in the row above
      if (!copyRun(work, o, 2, stride + 2, limit)) return true;
      run = 1;
      ip += 1;
      break;
    case 0xFC: // FC n a0 a1 b0 b1: the pixel pair a, b, n + 2 times
      if (6 > inEnd - ip) return false;
      run = 2 * (std::size_t{in[ip + 1]} + 2);
      if (!patternRun(work, o, 2 * run, in + ip + 2, 4, limit)) return true;
      ip += 6;
      break;
    case 0xFD: // FD n lo hi: the pixel (lo, hi), n + 3 times
      if (4 > inEnd - ip) return false;
      run = std::size_t{in[ip + 1]} + 3;
      if (in[ip + 2] == in[ip + 3]) {
        if (!fillRun(work, o, 2 * run, in[ip + 2], limit)) return true;
      } else if (!patternRun(work, o, 2 * run, in + ip + 2, 2, limit)) {
        return true;
      }
      ip += 4;
      break;
    case 0xFE: // FE n: n + 2 pixels from two rows up
      if (2 > inEnd - ip) return false;
      run = std::size_t{in[ip + 1]} + 2;
      if (!copyRun(work, o, 2 * run, 2 * stride, limit)) return true;
      ip += 2;
      break;
    case 0xFF: // FF n: n + 2 pixels from the row above
      if (2 > inEnd - ip) return false;
      run = std::size_t{in[ip + 1]} + 2;
      if (!copyRun(work, o, 2 * run, stride, limit)) return true;
      ip += 2;
      break;
    default: { // k h: the pixel (k, h); take every pixel that follows, up to the row's end
      if (2 > inEnd - ip) return false;
      const std::size_t room = std::min(rowLeft, (end - o) / 2); // whole pixels
      if (room == 0) {
        if (o < end) out[o] = code; // an odd-sized buffer ends inside this pixel
        return true;
      }
      if (2 == inEnd - ip || in[ip + 2] >= 0xFA) {
        out[o] = code; // a lone pixel before a run or a copy: no loop to start
        out[o + 1] = in[ip + 1];
        run = 1;
        ip += 2;
        break;
      }
      // Literals, and the escapes and packed runs among them when they fit wholly in the
      // stream and the row; any other code, or one that does not fit, ends the loop.
      const LiteralTake take = kernels.literals16(in + ip, inEnd - ip, out + o, room);
      run = take.pixels; // at least the pixel at ip
      ip += take.bytes;
      break;
    }
    }
    at.o += 2 * run;
    if (at.o >= at.rowEnd) { // the row is complete, and maybe some of the next
      at.o = skipPadding(work, at.o, padding);
      if (--at.rowsLeft == 0) return true;
      // A run that went past the row's end has pushed the next row's start along; once
      // the start lies past the buffer, no row that is left has a byte to write.
      if (at.o >= end) return true;
      at.rowEnd = at.o + rowBytes;
    }
  }
}

} // namespace quorvex
