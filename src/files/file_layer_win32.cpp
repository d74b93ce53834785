#include "files/file_layer.h"
#include "files/file_platform.h"
#include "files/live_temporaries.h"
#include "text/ascii.h"
#include "text/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

// The file layer over the Win32 calls, their wide forms: the program holds names as UTF-8
// (wide_text.h), and the system gets them as UTF-16, so that every name is right whatever
// the system's ANSI code page.
namespace quorvex {
namespace {

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

std::wstring wide(const std::string& name) { return wideFromNarrow(name); }

FileHandle fileHandleOf(HANDLE handle) {
  // INVALID_HANDLE_VALUE is the all-ones pointer, which is FileHandle::invalid.
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

// ReadFile and WriteFile move at most a DWORD at a time.
constexpr std::size_t largestTransfer = std::numeric_limits<DWORD>::max();

} // namespace

FileHandle openForRead(const std::string& name) {
  return fileHandleOf(CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle createForWrite(const std::string& name) {
  // No sharing and CREATE_ALWAYS: a file that someone else has open makes the call fail
  // before anything is truncated.
  return fileHandleOf(CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t readBytes(FileHandle file, void* buffer, std::size_t count) {
  auto* into = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const DWORD asked = static_cast<DWORD>(std::min(count - done, largestTransfer));
    DWORD got = 0;
    if (!ReadFile(handleOf(file), into + done, asked, &got, nullptr)) {
      return -1;
    }
    done += got;
    if (got == 0) {
      break; // the end of the file
    }
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  if (offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return -1;
  }
  auto* into = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // On a handle opened without FILE_FLAG_OVERLAPPED the offset of the OVERLAPPED makes
    // the read positional and the call returns once it is done; each read names its own
    // offset, so the file pointer it moves is nobody's.
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD asked = static_cast<DWORD>(std::min(count - done, largestTransfer));
    DWORD got = 0;
    if (!ReadFile(handleOf(file), into + done, asked, &got, &place)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    done += got;
    if (got == 0) {
      break; // the end of the file
    }
  }
  return static_cast<std::int64_t>(done);
}

std::size_t writeBytes(FileHandle file, const void* buffer, std::size_t count) {
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const DWORD asked = static_cast<DWORD>(std::min(count - done, largestTransfer));
    DWORD put = 0;
    if (!WriteFile(handleOf(file), from + done, asked, &put, nullptr)) {
      break; // the disk is full
    }
    done += put;
    if (put == 0) {
      break;
    }
  }
  return done;
}

std::size_t writePieces(FileHandle file, std::span<const std::span<const std::uint8_t>> pieces) {
  std::size_t done = 0;
  for (const std::span<const std::uint8_t> piece : pieces) {
    const std::size_t put = writeBytes(file, piece.data(), piece.size());
    done += put;
    if (put < piece.size()) break;
  }
  return done;
}

bool seekTo(FileHandle file, std::int64_t offset) {
  if (offset < 0) {
    return false;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return SetFilePointerEx(handleOf(file), distance, nullptr, FILE_BEGIN) != 0;
}

std::optional<std::int64_t> fileSizeOf(FileHandle file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(file), &size)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(size.QuadPart);
}

bool closeFile(FileHandle file) {
  if (!file.isValid()) {
    return true;
  }
  return CloseHandle(handleOf(file)) != 0;
}

namespace {

void deleteForHandler(const char* name) { DeleteFileW(wideFromNarrow(name).c_str()); }

void pauseForHandler() { Sleep(1); }

void removeLiveTemporaries() { live_temporaries::removeAll(deleteForHandler, pauseForHandler); }

// Ctrl+C, Ctrl+Break and the closing of the console run this on a thread of their own.
// The live temporary files are removed, then the next handler (the system's own) ends
// the program as it always has.
BOOL WINAPI onConsoleControl(DWORD) {
  removeLiveTemporaries();
  return FALSE;
}

extern "C" void onExit() { removeLiveTemporaries(); }

} // namespace

namespace file_platform {

void installCleanup() {
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  std::atexit(onExit);
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

std::string directoryPartOf(const std::string& name) {
  const std::size_t separator = name.find_last_of("/\\:");
  return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

FileHandle createNewFile(const std::string& name, bool& exists) {
  const HANDLE handle = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  exists = handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
  return fileHandleOf(handle);
}

} // namespace file_platform

// The control handler runs on a thread of its own, so it can wait for this one.
void holdInterruptions() {}
void releaseInterruptions() {}

// Windows gives a program no descriptor numbers to mix up: a missing standard handle
// makes its writes fail, and no file takes its place.
StandardDescriptors setUpFileLayer() {
  StandardDescriptors found;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  found.outputWasClosed = output == nullptr || output == INVALID_HANDLE_VALUE;
  found.errorWasClosed = error == nullptr || error == INVALID_HANDLE_VALUE;
  return found;
}

FileFailure lastFileFailure() {
  switch (GetLastError()) {
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return FileFailure::NoSpace;
  case ERROR_TOO_MANY_OPEN_FILES: return FileFailure::TooManyOpen;
  default: return FileFailure::Other;
  }
}

void forgetFileFailure() { SetLastError(ERROR_SUCCESS); }

// Handles have no small limit of their own on Windows.
std::uint32_t descriptorsToSpare() { return std::numeric_limits<std::uint32_t>::max(); }

void removeTemporary(const std::string& name, int slot) {
  // A file that could not be removed stays listed: the end of the program tries again.
  if (DeleteFileW(wide(name).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
    live_temporaries::release(slot);
  }
}

bool replaceWith(const std::string& temporaryName, int slot, const std::string& finalName) {
  // Fails on a read-only file, a directory, and a file opened without delete sharing (the
  // archive being read): the share modes refuse what a writer would be refused. A symbolic
  // link is replaced itself, and the new file takes the folder's default permissions.
  if (!MoveFileExW(wide(temporaryName).c_str(), wide(finalName).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    return false;
  }
  live_temporaries::release(slot);
  return true;
}

// Windows makes no file without a name that a later call could name: every file is written
// under a named temporary one.
FileHandle createUnnamed(const std::string&) { return {}; }

bool placeUnnamed(FileHandle, const std::string&) {
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool useUnnamedFiles(bool) { return false; }

std::vector<FoundFile> findFiles(const std::string& pattern) {
  std::vector<FoundFile> found;
  const std::size_t separator = pattern.find_last_of("/\\:");
  const std::string namePattern =
      separator == std::string::npos ? pattern : pattern.substr(separator + 1);
  const bool exactName = namePattern.find_first_of("*?") == std::string::npos;
  bool exactFound = false;
  WIN32_FIND_DATAW match;
  const HANDLE search = FindFirstFileW(wide(pattern).c_str(), &match);
  if (search == INVALID_HANDLE_VALUE) {
    return found;
  }
  do {
    const std::size_t length = wcsnlen(match.cFileName, sizeof match.cFileName / sizeof(wchar_t));
    std::string name = narrowFromWide(std::wstring_view(match.cFileName, length));
    if (name == "." || name == "..") {
      continue;
    }
    exactFound = exactFound || (exactName && name == namePattern);
    found.push_back({std::move(name), (match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                     (static_cast<std::uint64_t>(match.nFileSizeHigh) << 32) | match.nFileSizeLow});
  } while (FindNextFileW(search, &match));
  FindClose(search);
  // A folder that tells case apart can hold names that differ only by it: a name typed as it
  // stands means that file alone.
  if (exactFound) {
    std::erase_if(found, [&](const FoundFile& file) { return file.name != namePattern; });
  }
  // The system's own order depends on the file system; byte order is the same everywhere.
  // std::string compares its characters as unsigned bytes, which for UTF-8 is the order of
  // the code points.
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

std::size_t pathLengthOf(const std::string& path) { return wide(path).size(); }
// FindFirstFileW has rules of its own (it matches the short 8.3 names too, and dots in its
// own way): a pattern with a wildcard, or a name that may be a short one or that holds
// characters beyond ASCII, may find anything. A plain name finds the file it names.
bool searchMayFind(const std::string& pattern, std::span<const std::string> names) {
  if (names.empty()) return false;
  const std::size_t end = pattern.find_last_of("\\/:");
  const std::string namePattern = end == std::string::npos ? pattern : pattern.substr(end + 1);
  for (const char byte : namePattern) {
    if (byte == '*' || byte == '?' || byte == '~' || static_cast<unsigned char>(byte) >= 0x80) {
      return true;
    }
  }
  for (const std::string& name : names) {
    if (name.size() == namePattern.size() &&
        std::equal(name.begin(), name.end(), namePattern.begin(),
                   [](char a, char b) { return asciiUpper(a) == asciiUpper(b); })) {
      return true;
    }
  }
  return live_temporaries::patternMayNameTemporary(namePattern);
}

bool isCommandLineSeparator(char byte) { return byte == '\\' || byte == '/' || byte == ':'; }

bool isRootedPathWord(const std::string&) { return false; }

std::string lastFailureReason() {
  const DWORD error = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Held as UTF-8, as every other text of the file layer.
  std::string reason = length > 0 && text != nullptr
                           ? narrowFromWide(std::wstring_view(text, length))
                           : std::string();
  if (text != nullptr) LocalFree(text);
  // The system's texts end as sentences do, with a full stop and a line end.
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "error " + std::to_string(error);
  return reason;
}

void noteFailure(OwnFailure failure) {
  switch (failure) {
  case OwnFailure::TooLarge: SetLastError(ERROR_FILE_TOO_LARGE); return;
  case OwnFailure::OutOfMemory: SetLastError(ERROR_NOT_ENOUGH_MEMORY); return;
  case OwnFailure::InUse: SetLastError(ERROR_SHARING_VIOLATION); return;
  case OwnFailure::NotRegular: SetLastError(ERROR_ACCESS_DENIED); return;
  case OwnFailure::NameTooLong: SetLastError(ERROR_FILENAME_EXCED_RANGE); return;
  case OwnFailure::TooManyOpen: SetLastError(ERROR_TOO_MANY_OPEN_FILES); return;
  }
}

bool createFolders(const std::string& path) {
  // Each folder from the top down; a drive ("C:") or the root of a path is never made.
  for (std::size_t end = path.find_first_of("/\\", 1);; end = path.find_first_of("/\\", end + 1)) {
    const std::string part = path.substr(0, end);
    const bool isDrive = part.size() == 2 && part[1] == ':';
    if (!part.empty() && !isDrive && !CreateDirectoryW(wide(part).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (end == std::string::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (isCommandLineSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

} // namespace quorvex
