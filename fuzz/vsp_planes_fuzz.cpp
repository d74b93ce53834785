// decodeVspPlanes and decodeVsp16Pixels, with the columns, the rows and the stream taken
// from the input.
//
// Input: a flags byte, the byte columns (kept to 0..95) and rows (0..1023), the length of a
// prefix of the stream (16 bits), a shortening of the buffer (16 bits), then the stream.
// Flag bit 2 makes the image tall instead (1..3 columns, 4090..4217 rows), where the pixel
// decoder goes from blocks of one column to decoding in place.
//
// Checked for the plane decoder: nothing is written outside `work` (canaries around it);
// the result is the same on every run; a prefix of the stream that already holds every
// strip gives the same planes as the whole stream; and, for streams whose codes stay inside
// the `WorkBuffer` of the converter's size, the planes are the ones a plain byte-at-a-time
// decoder makes from the table of codes. Streams that read what was never written (a
// column copy before the buffer, a plane copy from the same or a later plane) or write past
// the end are the implementation's choice and are only checked for staying in bounds.
//
// Checked for the pixel decoder, on a pixel area that starts full of EE bytes: nothing is
// written outside it; on every input it gives the plane decoder's result flag (on a zeroed
// WorkBuffer of the converter's size) and, when complete, the merge of its planes; where
// the plain decoder stays in bounds, the merge of the plain decoder's planes; and a
// completing prefix gives the same pixels.

#include "formats/vsp.h"
#include "formats/vsp_planes.h"
#include "fuzz_support.h"
#include "support/vsp_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace {

using quorvex::fuzz::check;
using quorvex::fuzz::GuardedBuffer;

struct PlainResult {
  bool complete = false; // the stream held every strip
  bool outside = false;  // some code read or wrote outside the buffer
};

PlainResult decodePlainly(std::span<const std::uint8_t> stream, std::int64_t columns,
                          std::int64_t rows, std::span<std::uint8_t> work) {
  PlainResult result;
  const auto size = static_cast<std::int64_t>(work.size());
  const std::int64_t planeSize = columns * rows;
  std::size_t in = 0;
  std::uint8_t invertMask = 0x00;
  auto has = [&](std::size_t count) { return count <= stream.size() - in; };
  for (std::int64_t m = 0; m < columns; ++m) {
    for (std::int64_t k = 0; k < 4; ++k) {
      std::int64_t o = k * planeSize + m;
      std::int64_t r = 0;
      auto put = [&](std::uint8_t value) {
        if (o >= 0 && o < size) {
          work[static_cast<std::size_t>(o)] = value;
        } else {
          result.outside = true;
        }
        o += columns;
        ++r;
      };
      auto byteAt = [&](std::int64_t at) {
        if (at >= 0 && at < size) return work[static_cast<std::size_t>(at)];
        result.outside = true;
        return std::uint8_t{0};
      };
      while (r < rows) {
        if (!has(1)) return result;
        const std::uint8_t code = stream[in++];
        if (code >= 0x08) {
          put(code);
          continue;
        }
        switch (code) {
        case 0x00: {
          if (!has(1)) return result;
          const int count = stream[in++] + 1;
          for (int i = 0; i < count; ++i)
            put(byteAt(o - 1));
          break;
        }
        case 0x01: {
          if (!has(2)) return result;
          const int count = stream[in] + 1;
          const std::uint8_t b = stream[in + 1];
          in += 2;
          for (int i = 0; i < count; ++i)
            put(b);
          break;
        }
        case 0x02: {
          if (!has(3)) return result;
          const int count = stream[in] + 1;
          const std::uint8_t a = stream[in + 1];
          const std::uint8_t b = stream[in + 2];
          in += 3;
          for (int i = 0; i < count; ++i) {
            put(a);
            put(b);
          }
          break;
        }
        case 0x03:
        case 0x04:
        case 0x05: {
          if (!has(1)) return result;
          const int count = stream[in++] + 1;
          // Only an earlier plane of the column has been written: a copy from this plane
          // or a later one reads what the implementation chooses.
          const std::int64_t source = code - 3;
          if (source >= k) result.outside = true;
          const std::int64_t distance = (k - source) * planeSize;
          for (int i = 0; i < count; ++i)
            put(byteAt(o - distance) ^ invertMask);
          invertMask = 0x00;
          break;
        }
        case 0x06: invertMask = 0xFF; break;
        case 0x07:
          if (!has(1)) return result;
          put(stream[in++]);
          break;
        }
      }
    }
  }
  result.complete = true;
  return result;
}

// The planes in the WorkBuffer layout packed row by row into a bottom-up pixel area.
std::vector<std::uint8_t> packedRows(std::span<const std::uint8_t> planes, std::size_t columns,
                                     std::size_t rows) {
  std::vector<std::uint8_t> pixels(4 * columns * rows);
  const std::size_t planeSize = columns * rows;
  for (std::size_t y = 0; y < rows; ++y) {
    quorvex::mergeVspRow({planes.subspan(y * columns, columns),
                          planes.subspan(planeSize + y * columns, columns),
                          planes.subspan(2 * planeSize + y * columns, columns),
                          planes.subspan(3 * planeSize + y * columns, columns)},
                         std::span(pixels).subspan((rows - 1 - y) * 4 * columns, 4 * columns));
  }
  return pixels;
}

struct PixelRun {
  bool complete;
  GuardedBuffer pixels;
};

PixelRun decodePixels(std::span<const std::uint8_t> stream, std::int32_t columns,
                      std::int32_t rows) {
  PixelRun run{
      false, GuardedBuffer(4 * static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows))};
  const std::span<std::uint8_t> area = run.pixels.inside();
  std::fill(area.begin(), area.end(), std::uint8_t{0xEE}); // it must not count on zeros
  run.complete = quorvex::decodeVsp16Pixels(stream, columns, rows, area);
  check(run.pixels.guardsIntact(), "decodeVsp16Pixels wrote outside the pixel area");
  return run;
}

bool samePixels(const GuardedBuffer& pixels, const std::vector<std::uint8_t>& expected) {
  const std::span<const std::uint8_t> area = pixels.inside();
  return std::equal(area.begin(), area.end(), expected.begin(), expected.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvex::fuzz::InputReader input{{data, size}};
  const std::uint8_t flags = input.take8();
  std::int32_t columns = input.take8() % 96;
  std::int32_t rows = input.take16() % 1024;
  if ((flags & 4) != 0) {
    columns = 1 + columns % 3;
    rows = 4090 + rows % 128;
  }
  const std::uint16_t prefixLength = input.take16();
  const std::size_t shortenBy = input.take16();
  const std::span<const std::uint8_t> stream = input.rest();

  const std::size_t fullSize =
      (static_cast<std::size_t>(rows) + 1) * static_cast<std::size_t>(columns) * 4;
  const bool converterSize = (flags & 3) != 3;
  const std::size_t workSize = converterSize ? fullSize : fullSize - shortenBy % (fullSize + 1);

  GuardedBuffer first(workSize);
  const bool firstComplete = quorvex::decodeVspPlanes(stream, columns, rows, first.inside());
  check(first.guardsIntact(), "decodeVspPlanes wrote outside the WorkBuffer");

  GuardedBuffer again(workSize);
  const bool againComplete = quorvex::decodeVspPlanes(stream, columns, rows, again.inside());
  check(firstComplete == againComplete && first.block == again.block,
        "decodeVspPlanes is not deterministic");

  const std::span<const std::uint8_t> prefix =
      stream.first(std::min<std::size_t>(prefixLength, stream.size()));
  GuardedBuffer shorter(workSize);
  const bool prefixComplete = quorvex::decodeVspPlanes(prefix, columns, rows, shorter.inside());
  check(shorter.guardsIntact(), "decodeVspPlanes wrote outside the WorkBuffer (prefix)");
  if (prefixComplete) {
    check(firstComplete && shorter.block == first.block,
          "bytes after the end of a complete stream changed the planes");
  }

  GuardedBuffer plain(fullSize);
  const PlainResult expected = decodePlainly(stream, columns, rows, plain.inside());
  if (converterSize && !expected.outside) {
    check(firstComplete == expected.complete, "decodeVspPlanes misreports the stream's end");
    if (expected.complete)
      check(plain.block == first.block, "decodeVspPlanes differs from the table of codes");
  }

  // The pixel decoder against the plane decoder on the converter's buffer, always.
  GuardedBuffer reference(fullSize);
  const bool referenceComplete =
      converterSize ? firstComplete
                    : quorvex::decodeVspPlanes(stream, columns, rows, reference.inside());
  const std::span<const std::uint8_t> referencePlanes =
      converterSize ? first.inside() : std::as_const(reference).inside();
  const std::size_t w = static_cast<std::size_t>(columns);
  const std::size_t h = static_cast<std::size_t>(rows);
  const PixelRun pixels = decodePixels(stream, columns, rows);
  check(pixels.complete == referenceComplete,
        "decodeVsp16Pixels and decodeVspPlanes disagree on the stream's end");
  if (referenceComplete && w > 0 && h > 0) {
    check(samePixels(pixels.pixels, packedRows(referencePlanes, w, h)),
          "decodeVsp16Pixels differs from decodeVspPlanes and the merge");
  }
  if (!expected.outside && expected.complete && w > 0 && h > 0) {
    check(samePixels(pixels.pixels, packedRows(std::as_const(plain).inside(), w, h)),
          "decodeVsp16Pixels differs from the table of codes");
  }
  const PixelRun prefixPixels = decodePixels(prefix, columns, rows);
  if (prefixPixels.complete) {
    check(pixels.complete && prefixPixels.pixels.block == pixels.pixels.block,
          "bytes after the end of a complete stream changed the pixels");
  }
  return 0;
}
