#include "text/disk_names.h"

#include "text/locale_charset.h"

#include <cerrno>

// POSIX: glibc's iconv converts the stored names into the locale's character set.
namespace quorvex {
namespace {

const iconv_t noConverter = reinterpret_cast<iconv_t>(-1);

// Plain ASCII is the set of the C and POSIX locales: there the names have always been
// their bytes, and scripts run under them (cron, CI) expect that.
bool isPlainAscii(std::string_view charset) {
  return charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII";
}

} // namespace

NameCharset openNameCharset(const char* charset) {
  NameCharset names;
  if (charset == nullptr || *charset == '\0' || isPlainAscii(charset) ||
      isShiftJisCharset(charset) || !isAsciiCompatible(charset)) {
    return names;
  }
  names.fromShiftJis = iconv_open(charset, "CP932");
  return names;
}

NameCharset setUpNameCharset(NameRequest request) {
  if (request == NameRequest::StoredBytes) return {};
  return openNameCharset(localeCharset().c_str());
}

void closeNameCharset(NameCharset charset) {
  if (charset.fromShiftJis != noConverter) iconv_close(charset.fromShiftJis);
}

DiskName diskNameOf(const NameCharset& charset, std::string_view storedName) {
  DiskName disk{std::string(storedName), false};
  if (charset.fromShiftJis == noConverter || storedName.empty()) return disk;
  iconv(charset.fromShiftJis, nullptr, nullptr, nullptr, nullptr);
  std::string converted;
  // iconv takes `char**` but does not write through it.
  char* in = const_cast<char*>(storedName.data());
  std::size_t inLeft = storedName.size();
  for (;;) {
    char buffer[256];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = inLeft > 0
                                   ? iconv(charset.fromShiftJis, &in, &inLeft, &out, &outLeft)
                                   : iconv(charset.fromShiftJis, nullptr, nullptr, &out, &outLeft);
    converted.append(buffer, static_cast<std::size_t>(out - buffer));
    if (result == static_cast<std::size_t>(-1) && errno == E2BIG) continue;
    if (result == static_cast<std::size_t>(-1)) {
      // EILSEQ: a byte that is no character, or a character the locale's set lacks;
      // EINVAL: a lead byte at the end. The whole name keeps its bytes.
      disk.keptBytes = true;
      return disk;
    }
    if (inLeft == 0 && out == buffer) break;
  }
  disk.name = std::move(converted);
  return disk;
}

} // namespace quorvex
