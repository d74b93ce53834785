/*
 * Recognises Shift_JIS under its various spellings by reducing a name to a canonical form and
 * looking it up in a fixed list.
 */
#include "text/locale_charset.h"

#include "text/ascii.h"

#include <array>

namespace quorvex {

std::string squeezedName(std::string_view name) {
  std::string squeezed;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    squeezed += asciiUpper(c);
  }
  return squeezed;
}

bool isShiftJisCharset(std::string_view name) {
  // Entries must already be in squeezed form: "Windows-31J" is compared as "WINDOWS31J".
  static constexpr std::array<std::string_view, 8> names = {
      "SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI", "CSSHIFTJIS", "IBM943", "MS932"};
  const std::string squeezed = squeezedName(name);
  for (const std::string_view known : names) {
    if (squeezed == known) return true;
  }
  return false;
}

} // namespace quorvex
