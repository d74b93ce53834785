// decodeRuns8 alone, with the width, the height and the stream taken from the input.
//
// Input: a flags byte, the width and height (16 bits each, kept small), the length of a
// prefix of the stream (16 bits), a shortening of the buffer (16 bits), then the stream.
//
// Checked: nothing is written outside `work` (canaries around it); the result is the same
// on every run; a prefix of the stream that already completes the image gives the same
// image as the whole stream; and, where the `WorkBuffer` has the size the converters
// give it, the image is the one a plain byte-at-a-time decoder makes from the table of
// codes, so that a fast path cannot drift from the careful loop.

#include "bitmap/bmp_image.h"
#include "formats/runs8.h"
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

// The table of codes, one byte at a time: a copy from before the buffer reads 0, a byte
// past its end is dropped.
PlainResult decodePlainly(std::span<const std::uint8_t> stream, std::int64_t width,
                          std::int64_t height, std::int64_t stride, std::span<std::uint8_t> work) {
  PlainResult result;
  const auto size = static_cast<std::int64_t>(work.size());
  std::int64_t o = 0;
  std::size_t in = 0;
  auto put = [&](std::uint8_t value) {
    if (o < size) {
      work[static_cast<std::size_t>(o)] = value;
    } else {
      result.cut = true;
    }
    ++o;
  };
  auto copyFrom = [&](std::int64_t distance, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t from = o - distance;
      put(from >= 0 && from < size ? work[static_cast<std::size_t>(from)] : 0);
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
      if (k < 0xF8 || (k >= 0xF9 && k <= 0xFB)) {
        put(k);
        x += 1;
      } else if (k == 0xF8) {
        if (!has(1)) return result;
        put(stream[in++]);
        x += 1;
      } else if (k == 0xFC) {
        if (!has(3)) return result;
        const std::int64_t count = stream[in] + 3;
        const std::uint8_t a = stream[in + 1];
        const std::uint8_t b = stream[in + 2];
        in += 3;
        for (std::int64_t i = 0; i < count; ++i) {
          put(a);
          put(b);
        }
        x += 2 * count;
      } else if (k == 0xFD) {
        if (!has(2)) return result;
        const std::int64_t count = stream[in] + 4;
        const std::uint8_t a = stream[in + 1];
        in += 2;
        for (std::int64_t i = 0; i < count; ++i)
          put(a);
        x += count;
      } else {
        if (!has(1)) return result;
        const std::int64_t count = stream[in++] + 3;
        copyFrom(k == 0xFE ? 2 * stride : stride, count);
        x += count;
      }
    }
    o += stride - width;
  }
  result.complete = true;
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorvex::fuzz::fuzzRowDecoder(data, size, 1, "decodeRuns8", quorvex::decodeRuns8,
                                       decodePlainly);
}
