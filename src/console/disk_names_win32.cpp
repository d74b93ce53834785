#include "console/disk_names.h"

#include "console/wide_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

// Windows: the stored names go from code page 932 to UTF-16 whatever the system's ANSI
// code page, so that they are right on every Windows, not only on a Japanese one.
namespace quorvex {
namespace {

constexpr UINT shiftJisCodePage = 932;

// The UTF-16 form of the bytes by code page 932 with the flags; false when the code page
// refuses them.
bool wideOf(std::string_view bytes, DWORD flags, std::wstring& wide) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int inLength = static_cast<int>(bytes.size());
  const int length =
      MultiByteToWideChar(shiftJisCodePage, flags, bytes.data(), inLength, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  return MultiByteToWideChar(shiftJisCodePage, flags, bytes.data(), inLength, wide.data(),
                             length) == length;
}

} // namespace

NameCharset setUpNameCharset(NameRequest request) {
  return NameCharset{request == NameRequest::StoredBytes};
}

void closeNameCharset(NameCharset) {}

DiskName diskNameOf(const NameCharset& charset, std::string_view storedName) {
  DiskName disk;
  if (storedName.empty()) return disk;
  std::wstring wide;
  if (!charset.storedBytes && wideOf(storedName, MB_ERR_INVALID_CHARS, wide)) {
    disk.name = narrowFromWide(wide);
    return disk;
  }
  // The bytes as the narrow calls of a Japanese Windows have always read them, the
  // system's own stand-ins for bytes that are no character included.
  disk.keptBytes = !charset.storedBytes;
  if (!wideOf(storedName, 0, wide)) wide.clear();
  disk.name = narrowFromWide(wide);
  return disk;
}

} // namespace quorvex
