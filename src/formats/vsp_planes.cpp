#include "formats/vsp_planes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quorvex {
namespace {

// The four planes as the decoder writes them. A strip's position o never passes `size`:
// once a run reaches the end, everything the strip still writes is cut, so holding o at
// the end changes no byte and keeps the arithmetic from wrapping on absurd sizes.
struct Planes {
  std::uint8_t* bytes;
  std::uint64_t size;
  std::uint64_t step; // W: one row down
};

// True when the bytes at o, o + step, ..., o + (count - 1) * step all lie in the buffer.
bool runFits(const Planes& planes, std::uint64_t o, std::uint64_t count) {
  return o < planes.size && (count - 1) * planes.step < planes.size - o;
}

std::uint64_t advance(const Planes& planes, std::uint64_t o, std::uint64_t count) {
  return std::min(o + count * planes.step, planes.size);
}

std::uint64_t put(const Planes& planes, std::uint64_t o, std::uint8_t value) {
  if (o == planes.size) return o;
  planes.bytes[o] = value;
  return std::min(o + planes.step, planes.size);
}

std::uint64_t fill(const Planes& planes, std::uint64_t o, std::uint64_t count, std::uint8_t value) {
  if (runFits(planes, o, count)) {
    std::uint8_t* out = planes.bytes + o;
    if (planes.step == 1) {
      std::memset(out, value, static_cast<std::size_t>(count)); // the run fits the buffer
    } else {
      for (std::uint64_t i = 0; i < count; ++i, out += planes.step)
        *out = value;
    }
    return advance(planes, o, count);
  }
  for (; count > 0 && o < planes.size; --count, o += planes.step)
    planes.bytes[o] = value;
  return std::min(o, planes.size);
}

std::uint64_t fillPairs(const Planes& planes, std::uint64_t o, std::uint64_t pairs, std::uint8_t a,
                        std::uint8_t b) {
  if (runFits(planes, o, 2 * pairs)) {
    std::uint8_t* out = planes.bytes + o;
    const std::uint64_t step = planes.step;
    for (std::uint64_t i = 0; i < pairs; ++i, out += 2 * step) {
      out[0] = a;
      out[step] = b;
    }
    return advance(planes, o, 2 * pairs);
  }
  for (std::uint64_t i = 0; i < 2 * pairs && o < planes.size; ++i, o += planes.step) {
    planes.bytes[o] = (i & 1) == 0 ? a : b;
  }
  return std::min(o, planes.size);
}

// Each byte takes the byte `distance` before it, as it stands when that byte is written,
// so a run longer than its distance repeats what it wrote itself. A source before the
// buffer reads 0.
std::uint64_t copyBack(const Planes& planes, std::uint64_t o, std::uint64_t count,
                       std::uint64_t distance, std::uint8_t mask) {
  if (distance <= o && runFits(planes, o, count)) {
    std::uint8_t* out = planes.bytes + o;
    if (planes.step == 1 && distance == 1 && mask == 0x00) {
      // A copy of the byte just above repeats it.
      std::memset(out, out[-1], static_cast<std::size_t>(count)); // the run fits the buffer
    } else {
      const std::ptrdiff_t back = static_cast<std::ptrdiff_t>(distance);
      for (std::uint64_t i = 0; i < count; ++i, out += planes.step) {
        *out = static_cast<std::uint8_t>(out[-back] ^ mask);
      }
    }
    return advance(planes, o, count);
  }
  for (; count > 0 && o < planes.size; --count, o += planes.step) {
    const std::uint8_t source = distance <= o ? planes.bytes[o - distance] : 0;
    planes.bytes[o] = static_cast<std::uint8_t>(source ^ mask);
  }
  return std::min(o, planes.size);
}

} // namespace

bool decodeVspPlanes(std::span<const std::uint8_t> stream, std::int32_t columns, std::int32_t rows,
                     std::span<std::uint8_t> work) {
  if (columns <= 0 || rows <= 0) return true;
  const std::uint64_t width = static_cast<std::uint64_t>(columns);
  const std::uint64_t height = static_cast<std::uint64_t>(rows);
  const std::uint64_t planeSize = width * height; // below 2^62
  const Planes planes{work.data(), work.size(), width};
  const std::uint8_t* in = stream.data();
  const std::size_t length = stream.size();
  std::size_t pos = 0;
  std::uint8_t invertMask = 0x00;

  for (std::uint64_t m = 0; m < width; ++m) {
    for (std::uint64_t k = 0; k < 4; ++k) {
      std::uint64_t o = std::min(k * planeSize + m, planes.size);
      for (std::uint64_t r = 0; r < height;) {
        if (pos == length) return false;
        const std::uint8_t code = in[pos];
        switch (code) {
        case 0x00: // column copy
          if (2 > length - pos) return false;
          o = copyBack(planes, o, in[pos + 1] + 1u, 1, 0x00);
          r += in[pos + 1] + 1u;
          pos += 2;
          break;
        case 0x01: // fill
          if (3 > length - pos) return false;
          o = fill(planes, o, in[pos + 1] + 1u, in[pos + 2]);
          r += in[pos + 1] + 1u;
          pos += 3;
          break;
        case 0x02: // pairs
          if (4 > length - pos) return false;
          o = fillPairs(planes, o, in[pos + 1] + 1u, in[pos + 2], in[pos + 3]);
          r += 2 * (in[pos + 1] + 1u);
          pos += 4;
          break;
        case 0x03:
        case 0x04:
        case 0x05: { // plane copy
          if (2 > length - pos) return false;
          const std::uint64_t source = code - 3u;
          const std::uint64_t count = in[pos + 1] + 1u;
          // Only an earlier plane of the same column has been written; any other reads 0.
          o = source < k ? copyBack(planes, o, count, (k - source) * planeSize, invertMask)
                         : fill(planes, o, count, invertMask);
          invertMask = 0x00;
          r += count;
          pos += 2;
          break;
        }
        case 0x06:
          invertMask = 0xFF;
          pos += 1;
          break;
        case 0x07: // escaped literal
          if (2 > length - pos) return false;
          o = put(planes, o, in[pos + 1]);
          r += 1;
          pos += 2;
          break;
        default: { // literals: take every one that follows, down to the strip's end
          const std::uint64_t most = std::min<std::uint64_t>(height - r, length - pos);
          std::uint64_t count = 1;
          while (count < most && in[pos + count] >= 0x08)
            ++count;
          if (runFits(planes, o, count)) {
            std::uint8_t* out = planes.bytes + o;
            for (std::uint64_t i = 0; i < count; ++i, out += planes.step)
              *out = in[pos + i];
            o = advance(planes, o, count);
          } else {
            for (std::uint64_t i = 0; i < count; ++i)
              o = put(planes, o, in[pos + i]);
          }
          r += count;
          pos += static_cast<std::size_t>(count); // count <= length - pos
          break;
        }
        }
      }
    }
  }
  return true;
}

} // namespace quorvex
