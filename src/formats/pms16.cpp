#include "formats/pms16.h"

namespace quorvex {

bool decodePms16(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                 std::size_t stride, std::span<std::uint8_t> work) {
  (void)stream, (void)width, (void)height, (void)stride, (void)work;
  return false;
}

} // namespace quorvex
