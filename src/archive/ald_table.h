#pragma once

// The layout of an ALD archive: a pointer table of 3-byte values in 256-byte units (value
// 0 is the table's own length T, value k the position of entry k), then the entries, each
// a 32-byte header (data size at 4, a zero-ended name of at most 16 bytes at 16) and its
// data. These are the walk's rules over any byte source: the program's file or a page's.
//
// Nothing is acted on that was not read: the table and every header are checked against
// the archive's size before they are used, and an entry's block is obtained only after its
// size was checked against the bytes the archive holds for it.

#include "files/block.h"
#include "files/byte_source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace quorvex {

inline constexpr std::int64_t tableUnit = 256;
inline constexpr std::size_t entryHeaderSize = 32;
// The most of an entry's first data bytes that a read of its header brings along: an
// image's header, and a palette or the start of a stream that it may name.
inline constexpr std::size_t entryHeadBytes = 1024;
// Sizes and positions are signed 32-bit quantities: nothing at or past 2 GiB is handled.
inline constexpr std::int64_t largestArchiveOffset = std::numeric_limits<std::int32_t>::max();

struct EntryHeader {
  std::int32_t dataSize = 0;
  std::array<char, 17> name{}; // the 16-byte field and a zero that ends it in every case
};

// Value k of the table; bytes past the table's end read as 0.
std::uint32_t tableValue(std::span<const std::uint8_t> table, std::size_t k);

// The archive's pointer table; nothing when its length field or the table itself cannot be
// read whole, or when it claims more than the archive holds.
std::optional<std::vector<std::uint8_t>> readPointerTable(const ByteSource& archive);

// Calls `visit(k, position)` for the entries in table order, the position in bytes. Entry
// k is visited only while the value after it is nonzero: the last nonzero value of the
// table is never an entry of its own, and an entry whose own value is 0 is visited with
// position 0.
template <class Visit>
void forEachEntryPosition(std::span<const std::uint8_t> table, Visit&& visit) {
  for (std::size_t k = 1; 3 * k < table.size(); ++k) {
    if (tableValue(table, k + 1) == 0) break;
    visit(k, tableUnit * tableValue(table, k));
  }
}

// The header at `position`; nothing when it does not lie whole inside the archive.
std::optional<EntryHeader> readEntryHeader(const ByteSource& archive, std::int64_t position);

// The same header, and in one read with it the first bytes of the entry's data that the
// archive holds, as many as `head` takes: `headSize` receives their number (at most the
// entry's data size, at most entryHeadBytes). A read that fails beyond the header gives
// the header alone, with no head bytes.
std::optional<EntryHeader> readEntryHeader(const ByteSource& archive, std::int64_t position,
                                           std::span<std::uint8_t> head, std::size_t& headSize);

// Whether the archive holds all the data of the entry whose header is at `position`.
bool holdsEntryData(const ByteSource& archive, std::int64_t position, std::int32_t dataSize);

// Reads the entry's data into `block`; false when the archive does not hold all of it.
bool readEntryData(const ByteSource& archive, std::int64_t position, std::int32_t dataSize,
                   Block& block);

} // namespace quorvex
