/*
 * Decodes a run-length byte stream row by row into the caller's buffer, one byte at a time. A
 * single output position runs on through literals, runs, copies and row padding. A stream that
 * ends inside a row returns at once, with complete still false and the bytes decoded so far kept.
 */
#include "support/runs8_reference.h"

#include <cstddef>

namespace quorvex {

Runs8Reference decodeRuns8Reference(std::span<const std::uint8_t> stream, std::int64_t width,
                                    std::int64_t height, std::int64_t stride,
                                    std::span<std::uint8_t> work) {
  Runs8Reference result;
  const auto size = static_cast<std::int64_t>(work.size());
  std::int64_t o = 0;
  std::size_t in = 0;
  auto put = [&](std::uint8_t value) {
    if (o < size) {
      work[static_cast<std::size_t>(o)] = value;
    } else {
      result.cut = true;
    }
    // The position moves on even for a dropped byte, so later rows and copies keep their
    // distances.
    ++o;
  };
  auto copyFrom = [&](std::int64_t distance, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      // o advances with each put, so a copy longer than its distance rereads bytes it has just
      // written.
      const std::int64_t from = o - distance;
      put(from >= 0 && from < size ? work[static_cast<std::size_t>(from)] : 0);
    }
  };
  // in never passes the stream's size, so this unsigned subtraction cannot wrap.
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
        // The byte after F8 is a literal, even where its value is itself a code.
        if (!has(1)) return result;
        put(stream[in++]);
        x += 1;
      } else if (k == 0xFC) {
        if (!has(3)) return result;
        // The count is of pairs: FC 00 0A 0B writes 0A 0B three times, six bytes.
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
    // The padding after the row reads 0; past the buffer's end it cuts nothing.
    for (std::int64_t i = width; i < stride; ++i, ++o) {
      if (o < size) work[static_cast<std::size_t>(o)] = 0;
    }
  }
  // Both flags can be true, since a whole stream may still overrun the buffer.
  result.complete = true;
  return result;
}

} // namespace quorvex
