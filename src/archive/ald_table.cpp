#include "archive/ald_table.h"

#include "files/le_bytes.h"
#include "files/whole_file.h"

#include <cstring>

namespace quorvex {

EntryHeader parseEntryHeader(std::span<const std::uint8_t, entryHeaderSize> bytes) {
  EntryHeader header;
  header.dataSize = readI32le(bytes, 4);
  std::memcpy(header.name.data(), bytes.data() + 16, 16);
  return header;
}

std::uint32_t tableValue(std::span<const std::uint8_t> table, std::size_t k) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = 3 * k + i;
    if (at < table.size()) value |= static_cast<std::uint32_t>(table[at]) << (8 * i);
  }
  return value;
}

std::optional<std::vector<std::uint8_t>>
readPointerTable(std::int64_t archiveSize,
                 bool (*readAt)(void* source, std::int64_t offset, std::span<std::uint8_t> into),
                 void* source) {
  std::array<std::uint8_t, 3> lengthField{};
  if (!readAt(source, 0, lengthField)) return std::nullopt;
  const std::int64_t tableSize = tableUnit * readU24le(lengthField, 0);
  if (tableSize > largestArchiveOffset || tableSize > archiveSize) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> table =
      obtainBlock(static_cast<std::uint64_t>(tableSize));
  if (table && !readAt(source, 0, *table)) table.reset();
  return table;
}

} // namespace quorvex
