#pragma once

#include "bitmap/bmp_image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvex {

// Turns the bytes of one PMS file into a BMP file image: 8-bit images keep their palette,
// 16-bit images become 24-bit files, or 16-bit bit-field files when `widen16` is off.
// Prints the size line or the refusal; the name is used only in messages.
std::optional<BmpImage> convertPms(const char* name, std::span<const std::uint8_t> file);

} // namespace quorvex
