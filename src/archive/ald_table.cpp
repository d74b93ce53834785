/*
 * Decodes the pointer table and entry headers of an ALD archive and reads entry data. A walk takes
 * the table first, turns its values into positions, reads the header at each, and passes that
 * header's data size on to the data check and read. The functions keep no state between calls;
 * failure comes back as an empty optional or false.
 */
#include "archive/ald_table.h"

#include "files/le_bytes.h"
#include "files/whole_file.h"

#include <algorithm>
#include <cstring>

namespace quorvex {

std::uint32_t tableValue(std::span<const std::uint8_t> table, std::size_t k) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = 3 * k + i;
    // Low byte first: bytes 10 02 00 (hex) give 0x210 = 528, which as a position is 528 * 256 =
    // 135168.
    if (at < table.size()) value |= static_cast<std::uint32_t>(table[at]) << (8 * i);
  }
  return value;
}

std::optional<std::vector<std::uint8_t>> readPointerTable(const ByteSource& archive) {
  std::array<std::uint8_t, 3> lengthField{};
  if (archive.size < 0 || !readExactly(archive, 0, lengthField)) return std::nullopt;
  // The largest length field, 0xFFFFFF, gives 4294967040 bytes, so the product needs 64 bits until
  // the limit is checked.
  const std::int64_t tableSize = tableUnit * readU24le(lengthField, 0);
  if (tableSize > largestArchiveOffset || tableSize > archive.size) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> table =
      obtainBlock(static_cast<std::uint64_t>(tableSize));
  // Starts again at offset 0, so the length field stays in as value 0 and value k lies at byte 3 *
  // k.
  if (table && !readExactly(archive, 0, *table)) table.reset();
  return table;
}

namespace {

EntryHeader headerOf(std::span<const std::uint8_t> bytes) {
  EntryHeader header;
  header.dataSize = readI32le(bytes, 4);
  // The 17th character keeps its zero from the initializer, so a name filling all 16 bytes still
  // ends.
  std::memcpy(header.name.data(), bytes.data() + 16, 16);
  return header;
}

} // namespace

std::optional<EntryHeader> readEntryHeader(const ByteSource& archive, std::int64_t position) {
  std::array<std::uint8_t, entryHeaderSize> bytes{};
  if (position > largestArchiveOffset || !readExactly(archive, position, bytes)) {
    return std::nullopt;
  }
  return headerOf(bytes);
}

std::optional<EntryHeader> readEntryHeader(const ByteSource& archive, std::int64_t position,
                                           std::span<std::uint8_t> head, std::size_t& headSize) {
  headSize = 0;
  // Past this check archive.size - position cannot be negative, which the cast to size_t below
  // relies on.
  if (position < 0 || position > largestArchiveOffset || position > archive.size) {
    return readEntryHeader(archive, position);
  }
  std::array<std::uint8_t, entryHeaderSize + entryHeadBytes> bytes;
  const std::size_t wanted = entryHeaderSize + std::min(head.size(), entryHeadBytes);
  const std::size_t count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(wanted), archive.size - position));
  if (count < entryHeaderSize || !readExactly(archive, position, std::span(bytes).first(count))) {
    return readEntryHeader(archive, position);
  }
  const EntryHeader header = headerOf(bytes);
  // With 1000 bytes left and a data size of 500, count is 1000, 968 follow the header, and
  // headSize is 500; a negative data size gives 0.
  headSize = std::min<std::size_t>(count - entryHeaderSize,
                                   static_cast<std::size_t>(std::max(header.dataSize, 0)));
  std::copy_n(bytes.begin() + entryHeaderSize, headSize, head.begin());
  return header;
}

bool holdsEntryData(const ByteSource& archive, std::int64_t position, std::int32_t dataSize) {
  const std::int64_t dataStart = position + static_cast<std::int64_t>(entryHeaderSize);
  // Subtracting only after dataStart <= archive.size avoids a sum that could overflow.
  return dataSize >= 0 && dataStart >= 0 && dataStart <= archive.size &&
         archive.size - dataStart >= dataSize;
}

bool readEntryData(const ByteSource& archive, std::int64_t position, std::int32_t dataSize,
                   Block& block) {
  if (!holdsEntryData(archive, position, dataSize)) return false;
  const std::optional<std::span<std::uint8_t>> data =
      takeBlock(block, static_cast<std::uint64_t>(dataSize));
  return data && readExactly(archive, position + static_cast<std::int64_t>(entryHeaderSize), *data);
}

} // namespace quorvex
