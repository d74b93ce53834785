#pragma once

// The checks that both whole-file harnesses make of a conversion done twice: once in blocks
// kept from earlier inputs, as a worker keeps them, and once in fresh blocks.

#include "formats/conversion.h"
#include "fuzz_support.h"

#include <algorithm>
#include <vector>

namespace quorvex::fuzz {

inline void checkSameConversion(const Conversion& kept, const Conversion& fresh,
                                const char* notDeterministic) {
  check(kept.image.has_value() == fresh.image.has_value() &&
            kept.report.refusal == fresh.report.refusal &&
            kept.report.hasSizeLine == fresh.report.hasSizeLine &&
            (!kept.image || std::equal(kept.image->bytes.begin(), kept.image->bytes.end(),
                                       fresh.image->bytes.begin(), fresh.image->bytes.end())),
        notDeterministic);
  check(kept.image.has_value() == (kept.report.refusal == Refusal::None),
        "an image came back with a refusal, or none without one");
}

// The conversion on its way to a file gives the same report as the whole conversion, and
// the file it writes (from its rows, or its image where it has no rows) is the image's bytes.
inline void checkRowsConversion(const Conversion& whole, Conversion& toRows) {
  check(toRows.report.refusal == whole.report.refusal &&
            toRows.report.hasSizeLine == whole.report.hasSizeLine &&
            (toRows.rows.has_value() || toRows.image.has_value()) == whole.image.has_value() &&
            !(toRows.rows && toRows.image),
        "the conversion to rows reports otherwise than the whole conversion");
  if (!whole.image) return;
  std::vector<std::uint8_t> file;
  if (toRows.rows) {
    writePictureRows(*toRows.rows, [&](std::span<const std::span<const std::uint8_t>> pieces) {
      for (const std::span<const std::uint8_t> piece : pieces)
        file.insert(file.end(), piece.begin(), piece.end());
      return true;
    });
  } else {
    file.assign(toRows.image->bytes.begin(), toRows.image->bytes.end());
  }
  check(std::equal(file.begin(), file.end(), whole.image->bytes.begin(), whole.image->bytes.end()),
        "the file written from the rows differs from the whole conversion's image");
}

} // namespace quorvex::fuzz
