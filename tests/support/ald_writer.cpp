/*
 * Lays out ALD archives in memory as byte vectors, and moves such vectors to and from disk.
 * makeAld reserves the zeroed pointer table first, then appends the entries one by one, reading
 * each entry's position off the size the vector has reached. Table values count blocks of 256
 * bytes, so every entry has to start on such a boundary.
 */
#include "support/ald_writer.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quorvex::testkit {
namespace {

// Little-endian, with bits above the 24th dropped; the three bytes must already exist in the
// vector.
void putU24(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 2] = static_cast<std::uint8_t>(value >> 16);
}

std::size_t roundUpTo256(std::size_t size) { return (size + 255) / 256 * 256; }

} // namespace

std::vector<std::uint8_t> entryHeaderBytes(const std::string& name, std::int32_t dataSize) {
  std::vector<std::uint8_t> header(32, 0);
  header[0] = 32;
  const auto size = static_cast<std::uint32_t>(dataSize);
  for (std::size_t i = 0; i < 4; ++i)
    header[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  // A shorter name is followed by the zeros the header was filled with.
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 16), header.begin() + 16);
  return header;
}

std::vector<std::uint8_t> makeAld(const std::vector<AldEntry>& entries) {
  // Value 0 is the table's length, values 1..n the entries, value n + 1 the end.
  const std::size_t tableSize = roundUpTo256(3 * (entries.size() + 2));
  std::vector<std::uint8_t> archive(tableSize, 0);
  putU24(archive, 0, static_cast<std::uint32_t>(tableSize / 256));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Taken before the entry is appended. One entry of 10 data bytes starts at 256, so its value
    // is 1; 256 + 32 + 10 = 298 is padded to 512, and the end value becomes 2.
    putU24(archive, 3 * (k + 1), static_cast<std::uint32_t>(archive.size() / 256));
    const std::vector<std::uint8_t> header =
        entryHeaderBytes(entries[k].name, static_cast<std::int32_t>(entries[k].data.size()));
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), entries[k].data.begin(), entries[k].data.end());
    archive.resize(roundUpTo256(archive.size()), 0);
  }
  putU24(archive, 3 * (entries.size() + 1), static_cast<std::uint32_t>(archive.size() / 256));
  return archive;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace quorvex::testkit
