#include "formats/vsp.h"

#include "cli/console.h"
#include "cli/texts.h"

namespace quorvex {

std::optional<BmpImage> convertVsp(const char* name, std::span<const std::uint8_t> file) {
  (void)file;
  printFormatted(texts::notVsp, name);
  return std::nullopt;
}

} // namespace quorvex
