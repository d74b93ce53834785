#pragma once

#include <string>
#include <string_view>

// The character set of the locale, which a terminal shows and, on POSIX, the names of the
// files made from entries are written in.
namespace quorvex {

// The name in upper case without '-' and '_', so that "Shift_JIS", "SHIFT-JIS" and
// "shiftjis" compare equal.
std::string squeezedName(std::string_view name);

// Whether a character-set name (as nl_langinfo(CODESET) gives it) is Shift_JIS under one of
// its names, so that the bytes are already what the locale takes.
bool isShiftJisCharset(std::string_view name);

#ifndef _WIN32
// The character set of the locale that the environment names (LC_ALL, LC_CTYPE, LANG), as
// nl_langinfo(CODESET) gives it once setlocale has taken it; for a locale that setlocale
// does not know (ja_JP.UTF-8 where only C.UTF-8 is built), the part of its name after the
// dot. Empty when there is none. Sets LC_CTYPE from the environment.
std::string localeCharset();

// Whether the character set writes ASCII as ASCII, one byte a character (UTF-8, EUC-JP and
// the ISO-8859 sets do; UTF-16 and UTF-32 do not). False when iconv does not know it.
bool isAsciiCompatible(const char* charset);
#endif

} // namespace quorvex
