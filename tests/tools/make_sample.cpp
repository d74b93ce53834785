// Writes the sample archive. `make_sample PATH` writes it; `make_sample --check PATH` tells
// whether the file at PATH is what this program writes.

#include "support/ald_writer.h"
#include "support/sample_archive.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  using namespace quorvex::testkit;
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_sample [--check] PATH\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  if (!check) {
    writeFile(path, sampleArchive());
    return 0;
  }
  if (readFile(path) == sampleArchive()) return 0;
  std::fprintf(stderr, "%s is not what make_sample writes: run make_sample %s\n", path.c_str(),
               path.c_str());
  return 1;
}
