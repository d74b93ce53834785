// The baseline of the end-to-end run: writes, into the current directory, one file for
// each line "NAME SIZE" of the list that make_archive_set wrote, SIZE bytes each in one
// write call, so that the conversion can be compared with the cost of its output alone.
//
//   quorvex_write_baseline LIST

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIST\n", argv[0]);
    return 2;
  }
  std::ifstream list(argv[1]);
  std::vector<std::pair<std::string, std::size_t>> files;
  std::string name;
  std::size_t size = 0;
  std::size_t largest = 0;
  while (list >> name >> size) {
    files.emplace_back(name, size);
    if (size > largest) largest = size;
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s: no files listed in %s\n", argv[0], argv[1]);
    return 2;
  }
  // Nonzero bytes, so that nothing can treat the output as holes.
  std::vector<unsigned char> bytes(largest, 0x5A);
  for (const auto& [fileName, fileSize] : files) {
    const int descriptor = open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      std::perror(fileName.c_str());
      return 1;
    }
    const ssize_t put = write(descriptor, bytes.data(), fileSize);
    close(descriptor);
    if (put < 0 || static_cast<std::size_t>(put) != fileSize) {
      std::fprintf(stderr, "%s: short write\n", fileName.c_str());
      return 1;
    }
  }
  return 0;
}
