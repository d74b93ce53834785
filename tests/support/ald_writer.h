#pragma once

// Builds ALD archives for the tests, the sample archive, the fuzz seeds and the benchmarks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::testkit {

struct AldEntry {
  std::string name; // at most 16 bytes are stored; 16 leaves no zero byte after the name
  std::vector<std::uint8_t> data;
};

// A well-formed archive: the pointer table, then each entry's 32-byte header and data,
// padded to 256 bytes, and a last table value that points past the last entry, so that
// every entry is handled.
std::vector<std::uint8_t> makeAld(const std::vector<AldEntry>& entries);

// The 32-byte header of an entry as makeAld writes it, for hand-made damaged archives.
std::vector<std::uint8_t> entryHeaderBytes(const std::string& name, std::int32_t dataSize);

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

} // namespace quorvex::testkit
