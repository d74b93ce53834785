#include "files/file_layer.h"
#include "files/file_platform.h"
#include "files/live_temporaries.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

// The file layer over the Win32 calls. Names are passed through as ANSI bytes, so a
// Shift_JIS name reaches the system exactly as the user typed it.
namespace quorvex {
namespace {

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

FileHandle fileHandleOf(HANDLE handle) {
  // INVALID_HANDLE_VALUE is the all-ones pointer, which is FileHandle::invalid.
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

// ReadFile and WriteFile move at most a DWORD at a time.
constexpr std::size_t largestTransfer = std::numeric_limits<DWORD>::max();

} // namespace

FileHandle openForRead(const std::string& name) {
  return fileHandleOf(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle createForWrite(const std::string& name) {
  // No sharing and CREATE_ALWAYS: a file that someone else has open makes the call fail
  // before anything is truncated.
  return fileHandleOf(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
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

void deleteForHandler(const char* name) { DeleteFileA(name); }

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
  const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
  if (DeleteFileA(name.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
    live_temporaries::release(slot);
  }
}

bool replaceWith(const std::string& temporaryName, int slot, const std::string& finalName) {
  // Fails on a read-only file, a directory, and a file opened without delete sharing (the
  // archive being read): the share modes refuse what a writer would be refused. A symbolic
  // link is replaced itself, and the new file takes the folder's default permissions.
  if (!MoveFileExA(temporaryName.c_str(), finalName.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return false;
  }
  live_temporaries::release(slot);
  return true;
}

std::vector<FoundFile> findFiles(const std::string& pattern) {
  std::vector<FoundFile> found;
  WIN32_FIND_DATAA match;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &match);
  if (search == INVALID_HANDLE_VALUE) {
    return found;
  }
  do {
    const std::size_t length = strnlen(match.cFileName, sizeof match.cFileName);
    std::string name(match.cFileName, length);
    if (name == "." || name == "..") {
      continue;
    }
    found.push_back({std::move(name), (match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(search, &match));
  FindClose(search);
  // The system's own order depends on the file system; byte order is the same everywhere.
  // std::string compares its characters as unsigned bytes.
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

bool isCommandLineSeparator(char byte) { return byte == '\\' || byte == '/' || byte == ':'; }

bool isRootedPathWord(const std::string&) { return false; }

} // namespace quorvex
