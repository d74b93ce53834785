// The references that the 16-colour decoder of the program is checked against: the plane
// stream decoded the plain way, into a WorkBuffer of four planes, and the planes merged
// into 4-bit pixels row by row. The tests, the fuzz harnesses and the benchmarks compare
// decodeVsp16Pixels with them; the program itself does not use them.

#include "support/vsp_reference.h"

#include <algorithm>
#include <array>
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

// The nibble tables: for each plane, a nibble's four pixels (bit 3 is pixel 0, bit 0 is
// pixel 3) at their places in two output bytes read as a little-endian pair (pixel 0 at
// bits 4-7, pixel 1 at bits 0-3, pixel 2 at bits 12-15, pixel 3 at bits 8-11), each pixel's
// bit moved to the plane's bit of the colour index. The four planes' entries never share a
// bit, so adding them packs the pixels.
using NibbleTables = std::array<std::array<std::uint16_t, 16>, 4>;

constexpr NibbleTables buildNibbleTables() {
  constexpr unsigned pixelShift[4] = {4, 0, 12, 8};
  NibbleTables tables{};
  for (unsigned plane = 0; plane < 4; ++plane) {
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
      unsigned entry = 0;
      for (unsigned pixel = 0; pixel < 4; ++pixel) {
        const unsigned bit = (nibble >> (3 - pixel)) & 1;
        entry |= (bit << plane) << pixelShift[pixel];
      }
      tables[plane][nibble] = static_cast<std::uint16_t>(entry);
    }
  }
  return tables;
}

constexpr NibbleTables nibbleTables = buildNibbleTables();
static_assert(nibbleTables[0][1] == 0x0100 && nibbleTables[0][2] == 0x1000 &&
              nibbleTables[0][4] == 0x0001 && nibbleTables[0][8] == 0x0010 &&
              nibbleTables[0][15] == 0x1111 && nibbleTables[3][15] == 0x8888);

// A plane byte's two nibbles looked up at once: the high nibble's pair makes the column's
// first two output bytes, the low nibble's the last two, read as a little-endian word. One
// lookup a plane byte, where the nibble tables take two.
using MergeTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr MergeTables buildMergeTables() {
  MergeTables tables{};
  for (std::size_t plane = 0; plane < 4; ++plane) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      tables[plane][byte] = static_cast<std::uint32_t>(nibbleTables[plane][byte >> 4]) |
                            static_cast<std::uint32_t>(nibbleTables[plane][byte & 15]) << 16;
    }
  }
  return tables;
}

constexpr MergeTables mergeTables = buildMergeTables();
static_assert(mergeTables[0][0x80] == 0x00000010 && mergeTables[0][0x01] == 0x01000000 &&
              mergeTables[0][0xFF] == 0x11111111 && mergeTables[3][0xFF] == 0x88888888);

} // namespace

void mergeVspRow(const std::array<std::span<const std::uint8_t>, 4>& planeRows,
                 std::span<std::uint8_t> row) {
  const std::size_t columns = row.size() / 4;
  for (const std::span<const std::uint8_t>& planeRow : planeRows) {
    if (planeRow.size() < columns) return;
  }
  const std::uint8_t* p0 = planeRows[0].data();
  const std::uint8_t* p1 = planeRows[1].data();
  const std::uint8_t* p2 = planeRows[2].data();
  const std::uint8_t* p3 = planeRows[3].data();
  std::uint8_t* out = row.data();
  const auto& t0 = mergeTables[0];
  const auto& t1 = mergeTables[1];
  const auto& t2 = mergeTables[2];
  const auto& t3 = mergeTables[3];
  for (std::size_t m = 0; m < columns; ++m) {
    const std::uint32_t packed = t0[p0[m]] | t1[p1[m]] | t2[p2[m]] | t3[p3[m]];
    // One 4-byte store a column: byte-wise stores let the compiler vectorise the loop into
    // emulated gathers that run at a third of the speed.
    const std::uint8_t pixels[4] = {
        static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
        static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24)};
    std::memcpy(out + 4 * m, pixels, 4);
  }
}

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
