// walkArchive in all three modes over an archive made of the fuzz input, through the real
// file layer, in a private directory that is the current directory while it runs.
//
// Input: a flags byte (bit 0: cgOnly), then the archive's bytes.
//
// Checked: the walker opens for writing only names without a directory part (".." and "."
// may be tried: they are directories and the open fails; an unnamed file is made in "."),
// and links files only under such names, which the harness sees by standing in front of
// the C library's open and link calls; after
// each mode nothing has appeared beside or above the private directory, nothing inside the
// trap directories within it, every file in it is a regular file with a name the walker
// can make, and the archive itself is unchanged. Between inputs the directory is emptied.

#include "archive/ald_walker.h"
#include "files/names.h"
#include "fuzz_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorvex::fuzz::check;
using quorvex::fuzz::fail;

constexpr const char* archiveName = "FUZZ.ALD";
// Directories inside the current one that a name with a directory part could reach:
// "sub" and "a" for plain names, 0x81 for a name whose slash or backslash follows a
// Shift_JIS lead byte.
const char* const trapNames[] = {"sub", "a", "\x81"};

fs::path privateRoot; // holds only "outer", which holds only "work"
fs::path workDirectory;
int startDirectory = -1;
bool walking = false;

// A name the walker may create: a bare name, not "." or "..", at most the 16 bytes of a
// stored name and ".BMP".
bool isBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.size() <= 16 + 4;
}

void checkOpenForWriting(const char* path, bool writing) {
  if (!walking || !writing) return;
  if (std::strchr(path, '/') != nullptr) {
    std::fprintf(stderr, "the walker opened \"%s\" for writing\n", path);
    fail("a file outside the current directory was opened for writing");
  }
}

bool writesByFlags(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

// The mode argument comes with a file that the open may create, named or unnamed.
bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

bool writesByMode(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

template <typename Function> Function realFunction(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) fail("the C library's open call is not to be found");
  return reinterpret_cast<Function>(symbol);
}

std::vector<std::uint8_t> contentOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  check(!error, "cannot list the private directory");
  return names;
}

void checkDirectories(const std::vector<std::uint8_t>& archive) {
  check(namesIn(privateRoot) == std::vector<std::string>{"outer"},
        "a file appeared above the current directory");
  check(namesIn(privateRoot / "outer") == std::vector<std::string>{"work"},
        "a file appeared beside the current directory");
  for (const char* trap : trapNames) {
    check(namesIn(workDirectory / trap).empty(),
          "a file appeared in a directory below the current one");
  }
  for (const auto& entry : fs::directory_iterator(workDirectory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      bool isTrap = false;
      for (const char* trap : trapNames)
        isTrap = isTrap || name == trap;
      check(isTrap, "the walker created a directory");
      continue;
    }
    check(entry.is_regular_file() && !entry.is_symlink(),
          "the walker created something other than a file");
    check(isBareName(name), "the walker created a file whose name no stored name gives");
  }
  check(contentOf(workDirectory / archiveName) == archive,
        "the walker changed the archive it read");
}

void emptyWorkDirectory() {
  for (const auto& entry : fs::directory_iterator(workDirectory)) {
    if (!entry.is_directory()) fs::remove(entry.path());
  }
}

} // namespace

extern "C" {

// The harness's own open calls: each checks that the walker writes only bare names, then
// hands on to the C library.
int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = takesMode(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  checkOpenForWriting(path, writesByFlags(flags));
  static const auto real = realFunction<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = takesMode(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  checkOpenForWriting(path, writesByFlags(flags));
  static const auto real = realFunction<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = takesMode(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  checkOpenForWriting(path, writesByFlags(flags));
  static const auto real = realFunction<int (*)(int, const char*, int, ...)>("openat");
  return real(directory, path, flags, mode);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  checkOpenForWriting(to, true);
  static const auto real = realFunction<int (*)(int, const char*, int, const char*, int)>("linkat");
  return real(fromDirectory, from, toDirectory, to, flags);
}

int creat(const char* path, mode_t mode) {
  checkOpenForWriting(path, true);
  static const auto real = realFunction<int (*)(const char*, mode_t)>("creat");
  return real(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  checkOpenForWriting(path, writesByMode(mode));
  static const auto real = realFunction<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  checkOpenForWriting(path, writesByMode(mode));
  static const auto real = realFunction<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

int LLVMFuzzerInitialize(int*, char***) {
  quorvex::fuzz::silenceConsole();
  std::error_code error;
  const fs::path base =
      fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "quorvex-walk-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make the private directory");
  privateRoot = pattern;
  workDirectory = privateRoot / "outer" / "work";
  fs::create_directories(workDirectory);
  for (const char* trap : trapNames)
    fs::create_directory(workDirectory / trap);
  startDirectory = ::open(".", O_RDONLY | O_DIRECTORY);
  check(startDirectory >= 0, "cannot hold the starting directory");
  // The private directory goes when the process ends normally; a crash leaves it for a look.
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(privateRoot, ignored);
  });
  return 0;
}

int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::uint8_t> archive(data + 1, data + size);
  check(chdir(workDirectory.c_str()) == 0, "cannot enter the private directory");
  {
    std::ofstream file(archiveName, std::ios::binary);
    file.write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
  }
  quorvex::RunSettings settings;
  settings.cgOnly = (data[0] & 1) != 0;
  // One worker, or three whose files are committed in entry order all the same.
  const unsigned workers = (data[0] & 2) != 0 ? 3 : 1;
  for (const quorvex::ArchiveMode mode :
       {quorvex::ArchiveMode::Convert, quorvex::ArchiveMode::Extract,
        quorvex::ArchiveMode::Listing}) {
    walking = true;
    {
      const quorvex::PipelineHandle pipeline = quorvex::startPipeline(workers);
      quorvex::walkArchive(archiveName, mode, settings, *pipeline);
    }
    walking = false;
    checkDirectories(archive);
  }
  emptyWorkDirectory();
  check(fchdir(startDirectory) == 0, "cannot go back to the starting directory");
  return 0;
}

} // extern "C"
