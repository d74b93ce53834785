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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using quorvex::fuzz::check;
using quorvex::fuzz::GuardedBuffer;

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
  quorvex::fuzz::InputReader input{{data, size}};
  const std::uint8_t flags = input.take8();
  const std::int32_t width = input.take16() % 1024;
  const std::int32_t height = input.take16() % 256;
  const std::uint16_t prefixLength = input.take16();
  const std::size_t shortenBy = input.take16();
  const std::span<const std::uint8_t> stream = input.rest();

  const std::size_t stride = quorvex::rowStride(static_cast<std::uint64_t>(width));
  const std::size_t fullSize = (static_cast<std::size_t>(height) + 1) * stride;
  // Mostly the converters' size; now and then a shorter buffer, which must be respected too.
  const bool converterSize = (flags & 3) != 3;
  const std::size_t workSize = converterSize ? fullSize : fullSize - shortenBy % (fullSize + 1);

  GuardedBuffer first(workSize);
  const bool firstComplete = quorvex::decodeRuns8(stream, width, height, stride, first.inside());
  check(first.guardsIntact(), "decodeRuns8 wrote outside the WorkBuffer");

  GuardedBuffer again(workSize);
  const bool againComplete = quorvex::decodeRuns8(stream, width, height, stride, again.inside());
  check(firstComplete == againComplete && first.block == again.block,
        "decodeRuns8 is not deterministic");

  const std::span<const std::uint8_t> prefix =
      stream.first(std::min<std::size_t>(prefixLength, stream.size()));
  GuardedBuffer shorter(workSize);
  const bool prefixComplete = quorvex::decodeRuns8(prefix, width, height, stride, shorter.inside());
  check(shorter.guardsIntact(), "decodeRuns8 wrote outside the WorkBuffer (prefix)");
  if (prefixComplete) {
    check(firstComplete && shorter.block == first.block,
          "bytes after the end of a complete stream changed the image");
  }

  if (converterSize) {
    GuardedBuffer plain(workSize);
    const PlainResult expected =
        decodePlainly(stream, width, height, static_cast<std::int64_t>(stride), plain.inside());
    if (expected.complete) {
      check(plain.block == first.block, "decodeRuns8 differs from the table of codes");
      if (!expected.cut)
        check(firstComplete, "decodeRuns8 reported a complete stream as cut short");
    } else if (!expected.cut) {
      check(!firstComplete, "decodeRuns8 reported a stream that ran out as complete");
    }
  }
  return 0;
}
