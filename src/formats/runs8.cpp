#include "formats/runs8.h"

#include "formats/pixel_kernels.h"

namespace quorvex {

bool decodeRuns8(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work) {
  if (width <= 0 || height <= 0) return true;
  const std::size_t rowBytes = static_cast<std::size_t>(width);
  if (stride < rowBytes) return false;
  // The first row starts past an empty buffer: no row has a byte to write.
  if (work.empty()) return true;
  return pixelKernels().runs8(stream, rowBytes, static_cast<std::size_t>(height), stride, work);
}

} // namespace quorvex
