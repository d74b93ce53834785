#include "text/disk_names.h"

#include "text/shift_jis.h"
#include "text/wide_text.h"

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
  if (charset.storedBytes) {
    // The name as the narrow calls of a Japanese Windows have always read it, with the
    // system's own stand-ins for bytes that are no character.
    if (wideOf(storedName, 0, wide)) disk.name = narrowFromWide(wide);
    return disk;
  }
  if (wideOf(storedName, MB_ERR_INVALID_CHARS, wide)) {
    disk.name = narrowFromWide(wide);
    return disk;
  }
  // Each byte that is no character becomes U+FFFD and every character around it stays, so
  // that the name keeps its extension (the system's own reading can take a dot as the
  // second byte of a character).
  disk.keptBytes = true;
  std::wstring name;
  const ShiftJisSplit split = splitShiftJis(storedName);
  const auto replaceEach = [&](std::size_t count) { name.append(count, L'\xFFFD'); };
  for (const ShiftJisRun& run : split.runs) {
    if (!run.characters) {
      replaceEach(run.length);
      continue;
    }
    std::size_t at = run.start;
    while (at < run.start + run.length) {
      std::size_t length = shiftJisCharacterLength(static_cast<unsigned char>(storedName[at]));
      if (length > run.start + run.length - at) length = run.start + run.length - at;
      if (wideOf(storedName.substr(at, length), MB_ERR_INVALID_CHARS, wide)) {
        name += wide;
      } else {
        replaceEach(length);
      }
      at += length;
    }
  }
  replaceEach(split.heldBack);
  disk.name = narrowFromWide(name);
  return disk;
}

} // namespace quorvex
