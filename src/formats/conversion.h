#pragma once

#include "bitmap/bmp_image.h"
#include "formats/outcome.h"
#include "formats/picture_rows.h"

#include <optional>

namespace quorvex {

// What converting one image gave: the BMP file image (or, from a conversion on its way to
// a file, the rows it is made of), or why there is none, and the values of the console
// lines either way.
struct Conversion {
  ConversionReport report;
  std::optional<BmpImage> image;
  std::optional<PictureRows> rows;
};

inline Conversion refused(Refusal refusal) { return Conversion{{refusal, false, {}}, {}, {}}; }

inline Conversion refusedAfterSizeLine(Refusal refusal, const SizeLine& size) {
  return Conversion{{refusal, true, size}, {}, {}};
}

} // namespace quorvex
