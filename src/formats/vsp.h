#pragma once

#include "bitmap/bmp_image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvex {

// Turns the bytes of one VSP file into a BMP file image: the 256-colour variant into an
// 8-bit file, the 16-colour planar variant into a 4-bit file. Prints the size line or the
// refusal; the name is used only in messages.
std::optional<BmpImage> convertVsp(const char* name, std::span<const std::uint8_t> file);

} // namespace quorvex
