#include "formats/pms.h"

#include "cli/console.h"
#include "cli/texts.h"

namespace quorvex {

std::optional<BmpImage> convertPms(const char* name, std::span<const std::uint8_t> file) {
  (void)file;
  printFormatted(texts::notPms, name);
  return std::nullopt;
}

} // namespace quorvex
