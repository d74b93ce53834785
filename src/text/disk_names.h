#pragma once

#include <string>
#include <string_view>

#ifndef _WIN32
#include <iconv.h>
#endif

// The name that a file made from an archive entry gets on disk. Entry names are stored as
// Shift_JIS (code page 932) bytes; a file name is in the locale's character set on POSIX
// (where names are bytes) and UTF-16 on Windows (which the program holds as UTF-8, see
// wide_text.h), so that people can type, show and serve the files.
namespace quorvex {

// What QUORVEX_NAMES asks for.
enum class NameRequest : unsigned char {
  Locale,      // unset and every other value: names in the locale's character set
  StoredBytes, // "bytes", in any case: the stored bytes as they are (Windows: read as code page
               // 932)
};

NameRequest parseNameRequest(const char* value);

#ifdef _WIN32
struct NameCharset {
  bool storedBytes = false;
};
#else
struct NameCharset {
  // Into the locale's character set; none where names keep their stored bytes.
  iconv_t fromShiftJis = reinterpret_cast<iconv_t>(-1);
};

// The converter for a locale whose character set (as nl_langinfo(CODESET) names it) is
// `charset`. Names keep their bytes under the C and POSIX locales (plain ASCII), under a
// Shift_JIS locale, where they already are the locale's, and in a set that is not
// ASCII-compatible or that iconv does not know.
NameCharset openNameCharset(const char* charset);
#endif

// For the run: the request and, on POSIX, the locale of the environment.
NameCharset setUpNameCharset(NameRequest request);
void closeNameCharset(NameCharset charset);

struct DiskName {
  std::string name;
  // The stored name has bytes that are no character of code page 932 (or that the
  // locale's set lacks): it keeps its stored bytes (Windows: see diskNameOf), and a person
  // should be told.
  bool keptBytes = false;
};

// The name on disk of a stored name (one without a directory part). The byte 0x5C as
// the second byte of a character is part of that character, never a separator. Windows:
// the characters of code page 932, and U+FFFD for each byte of a name that is no
// character there; with QUORVEX_NAMES=bytes, the name as the system reads code page 932
// for the narrow calls, as a Japanese Windows always did.
DiskName diskNameOf(const NameCharset& charset, std::string_view storedName);

} // namespace quorvex
