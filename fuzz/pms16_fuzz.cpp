// decodePms16 alone, with the width, the height and the stream taken from the input.
//
// Input: a flags byte, the width and height (16 bits each, kept small), the length of a
// prefix of the stream (16 bits), a shortening of the buffer (16 bits), then the stream.
//
// Checked: nothing is written outside `work` (canaries around it); the result is the same
// on every run; a prefix of the stream that already completes the image gives the same
// image as the whole stream; and, where the `WorkBuffer` has the size the converter gives
// it, the image is the one a plain pixel-at-a-time decoder makes from the table of codes,
// so that a fast path cannot drift from the careful loop.

#include "bitmap/bmp_image.h"
#include "formats/pms16.h"
#include "fuzz_support.h"
#include "row_decoder_checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

struct PlainResult {
  bool complete = false; // the stream held every row
  bool cut = false;      // some byte fell past the end of the buffer
};

// The packed pixel of code F9: g gives the top bits of each component, b the low ones.
std::uint8_t packedLow(std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>(((b >> 2) & 7) << 5 | (g & 7) << 2 | (b & 3));
}
std::uint8_t packedHigh(std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((g & 0xE0) | ((b >> 6) & 3) << 3 | ((g >> 3) & 3) << 1 |
                                   ((b >> 5) & 1));
}

// The table of codes, one pixel at a time: a copy from before the buffer reads 0, a byte
// past its end is dropped.
PlainResult decodePlainly(std::span<const std::uint8_t> stream, std::int64_t width,
                          std::int64_t height, std::int64_t stride, std::span<std::uint8_t> work) {
  PlainResult result;
  const auto size = static_cast<std::int64_t>(work.size());
  std::int64_t o = 0;
  std::size_t in = 0;
  auto putByte = [&](std::uint8_t value) {
    if (o < size) {
      work[static_cast<std::size_t>(o)] = value;
    } else {
      result.cut = true;
    }
    ++o;
  };
  auto put = [&](std::uint8_t low, std::uint8_t high) {
    putByte(low);
    putByte(high);
  };
  auto byteAt = [&](std::int64_t at) {
    return at >= 0 && at < size ? work[static_cast<std::size_t>(at)] : std::uint8_t{0};
  };
  auto copyFrom = [&](std::int64_t distance, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint8_t low = byteAt(o - distance);
      const std::uint8_t high = byteAt(o - distance + 1);
      put(low, high);
    }
  };
  auto has = [&](std::size_t count) { return count <= stream.size() - in; };
  for (std::int64_t y = 0; y < height; ++y) {
    // Once a row starts past the buffer, no byte of the rows left can land: whether the
    // stream still has to hold them is the decoder's choice.
    if (o >= size) result.cut = true;
    std::int64_t x = 0;
    while (x < width) {
      if (!has(1)) return result;
      const std::uint8_t k = stream[in++];
      switch (k) {
      case 0xF8:
        if (!has(2)) return result;
        put(stream[in], stream[in + 1]);
        in += 2;
        x += 1;
        break;
      case 0xF9: {
        if (!has(2)) return result;
        const std::size_t count = stream[in] + 1u;
        const std::uint8_t g = stream[in + 1];
        in += 2;
        if (!has(count)) return result;
        for (std::size_t i = 0; i < count; ++i)
          put(packedLow(g, stream[in + i]), packedHigh(g, stream[in + i]));
        in += count;
        x += static_cast<std::int64_t>(count);
        break;
      }
      case 0xFA: copyFrom(stride - 2, 1), x += 1; break;
      case 0xFB: copyFrom(stride + 2, 1), x += 1; break;
      case 0xFC: {
        if (!has(5)) return result;
        const std::int64_t count = stream[in] + 2;
        const std::span<const std::uint8_t> pair = stream.subspan(in + 1, 4);
        in += 5;
        for (std::int64_t i = 0; i < count; ++i) {
          put(pair[0], pair[1]);
          put(pair[2], pair[3]);
        }
        x += 2 * count;
        break;
      }
      case 0xFD: {
        if (!has(3)) return result;
        const std::int64_t count = stream[in] + 3;
        const std::uint8_t low = stream[in + 1];
        const std::uint8_t high = stream[in + 2];
        in += 3;
        for (std::int64_t i = 0; i < count; ++i)
          put(low, high);
        x += count;
        break;
      }
      case 0xFE:
      case 0xFF: {
        if (!has(1)) return result;
        const std::int64_t count = stream[in++] + 2;
        copyFrom(k == 0xFE ? 2 * stride : stride, count);
        x += count;
        break;
      }
      default:
        if (!has(1)) return result;
        put(k, stream[in++]);
        x += 1;
      }
    }
    o += stride - 2 * width;
  }
  result.complete = true;
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorvex::fuzz::fuzzRowDecoder(data, size, 2, "decodePms16", quorvex::decodePms16,
                                       decodePlainly);
}
