#include "formats/vsp_planes.h"

namespace quorvex {

bool decodeVspPlanes(std::span<const std::uint8_t> stream, std::int32_t columns, std::int32_t rows,
                     std::span<std::uint8_t> work) {
  (void)stream, (void)columns, (void)rows, (void)work;
  return false;
}

} // namespace quorvex
