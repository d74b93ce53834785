#pragma once

// The checks that the harnesses of the two row-by-row decoders (the 8-bit run-length stream
// and the 16-bit PMS stream) share: the WorkBuffer's guards, determinism, a prefix that
// completes the image gives the same image, and agreement with a plain decoder written from
// the table of codes. Width, height and the stream come from the input.

#include "bitmap/bmp_image.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace quorvex::fuzz {

// `decode` is the decoder under test; `decodePlainly` returns a result with `complete` (the
// stream held the image) and `cut` (a run reached the buffer's end).
template <typename Decode, typename DecodePlainly>
int fuzzRowDecoder(const std::uint8_t* data, std::size_t size, std::uint64_t bytesPerPixel,
                   const char* decoder, Decode decode, DecodePlainly decodePlainly) {
  const auto expect = [decoder](bool holds, const char* what) {
    if (holds) return;
    char message[160];
    std::snprintf(message, sizeof message, "%s %s", decoder, what);
    fail(message);
  };
  InputReader input{{data, size}};
  const std::uint8_t flags = input.take8();
  const std::int32_t width = input.take16() % 1024;
  const std::int32_t height = input.take16() % 256;
  const std::uint16_t prefixLength = input.take16();
  const std::size_t shortenBy = input.take16();
  const std::span<const std::uint8_t> stream = input.rest();

  // At most 1023 pixels of 2 bytes: the stride fits any size_t.
  const auto stride =
      static_cast<std::size_t>(rowStride(bytesPerPixel * static_cast<std::uint64_t>(width)));
  const std::size_t fullSize = (static_cast<std::size_t>(height) + 1) * stride;
  // Mostly the converters' size; now and then a shorter buffer, which must be respected too.
  const bool converterSize = (flags & 3) != 3;
  const std::size_t workSize = converterSize ? fullSize : fullSize - shortenBy % (fullSize + 1);

  GuardedBuffer first(workSize);
  const bool firstComplete = decode(stream, width, height, stride, first.inside());
  expect(first.guardsIntact(), "wrote outside the WorkBuffer");

  GuardedBuffer again(workSize);
  const bool againComplete = decode(stream, width, height, stride, again.inside());
  expect(firstComplete == againComplete && first.block == again.block, "is not deterministic");

  const std::span<const std::uint8_t> prefix =
      stream.first(std::min<std::size_t>(prefixLength, stream.size()));
  GuardedBuffer shorter(workSize);
  const bool prefixComplete = decode(prefix, width, height, stride, shorter.inside());
  expect(shorter.guardsIntact(), "wrote outside the WorkBuffer (prefix)");
  if (prefixComplete) {
    expect(firstComplete && shorter.block == first.block,
           "changed the image for bytes after the end of a complete stream");
  }

  if (converterSize) {
    GuardedBuffer plain(workSize);
    const auto expected =
        decodePlainly(stream, width, height, static_cast<std::int64_t>(stride), plain.inside());
    if (expected.complete) {
      expect(plain.block == first.block, "differs from the table of codes");
      if (!expected.cut) expect(firstComplete, "reported a complete stream as cut short");
    } else if (!expected.cut) {
      expect(!firstComplete, "reported a stream that ran out as complete");
    }
  }
  return 0;
}

} // namespace quorvex::fuzz
