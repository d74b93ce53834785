#include "text/locale_charset.h"

#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>

// POSIX: the locale's character set as the C library names it.
namespace quorvex {
namespace {

// The character set named by the locale variables, for a locale that setlocale does not
// know: "ja_JP.UTF-8@x" gives "UTF-8". Empty when the name holds none.
std::string charsetOfLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view name(value);
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    return std::string(charset);
  }
  return {};
}

} // namespace

std::string localeCharset() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) return nl_langinfo(CODESET);
  return charsetOfLocaleName();
}

bool isAsciiCompatible(const char* charset) {
  const iconv_t converter = iconv_open(charset, "ASCII");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string ascii = "\t\n";
  for (char c = ' '; c < 0x7F; ++c)
    ascii += c;
  char* in = ascii.data();
  std::size_t inLeft = ascii.size();
  char buffer[512];
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv(converter, nullptr, nullptr, &out, &outLeft);
  iconv_close(converter);
  return result != static_cast<std::size_t>(-1) &&
         std::string_view(buffer, static_cast<std::size_t>(out - buffer)) == ascii;
}

} // namespace quorvex
