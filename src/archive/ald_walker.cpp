// An ALD archive: a pointer table of 3-byte values in 256-byte units (value 0 is the
// table's own length T, value k the position of entry k), then the entries, each a 32-byte
// header (data size at 4, a zero-ended name of at most 16 bytes at 16) and its data.
//
// Nothing is acted on that was not read: the table and every header are checked against
// the archive's size before they are used, and an entry's block is obtained only after its
// size was checked against the bytes the archive holds for it.

#include "archive/ald_walker.h"

#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "console/texts.h"
#include "files/file_layer.h"
#include "files/le_bytes.h"
#include "files/names.h"
#include "files/whole_file.h"
#include "formats/pms.h"
#include "formats/vsp.h"

#include <array>
#include <cstring>
#include <limits>

namespace quorvex {
namespace {

constexpr std::int64_t tableUnit = 256;
constexpr std::size_t entryHeaderSize = 32;
constexpr std::int64_t largestOffset = std::numeric_limits<std::int32_t>::max();

const char* const modeNames[] = {"Convert", "Extract", "Listing"};

struct EntryHeader {
  std::int32_t dataSize = 0;
  std::array<char, 17> name{}; // the 16-byte field and a zero that ends it in every case
};

// Value k of the table; bytes past the table's end read as 0.
std::uint32_t tableValue(std::span<const std::uint8_t> table, std::size_t k) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = 3 * k + i;
    if (at < table.size()) value |= static_cast<std::uint32_t>(table[at]) << (8 * i);
  }
  return value;
}

struct Archive {
  FileHandle file;
  std::int64_t size = 0;
};

bool readExactly(const Archive& archive, std::int64_t offset, std::span<std::uint8_t> into) {
  if (offset < 0 || offset > archive.size ||
      static_cast<std::uint64_t>(archive.size - offset) < into.size()) {
    return false;
  }
  if (!seekTo(archive.file, offset)) return false;
  return readBytes(archive.file, into.data(), into.size()) ==
         static_cast<std::int64_t>(into.size());
}

std::optional<EntryHeader> readEntryHeader(const Archive& archive, std::int64_t position) {
  std::array<std::uint8_t, entryHeaderSize> bytes{};
  if (!readExactly(archive, position, bytes)) return std::nullopt;
  EntryHeader header;
  header.dataSize = readI32le(bytes, 4);
  std::memcpy(header.name.data(), bytes.data() + 16, 16);
  return header;
}

// The entry's data, or nothing when the archive does not hold all of it.
std::optional<std::vector<std::uint8_t>>
readEntryData(const Archive& archive, std::int64_t position, std::int32_t dataSize) {
  const std::int64_t dataStart = position + static_cast<std::int64_t>(entryHeaderSize);
  if (dataSize < 0 || dataStart > archive.size || archive.size - dataStart < dataSize) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> data = obtainBlock(static_cast<std::uint64_t>(dataSize));
  if (!data || !readExactly(archive, dataStart, *data)) return std::nullopt;
  return data;
}

struct WalkCounts {
  std::int32_t entries = 0;
  std::int32_t bytes = 0;
};

void handleEntry(const Archive& archive, std::int64_t position, const EntryHeader& header,
                 ArchiveMode mode, WalkCounts& counts) {
  const char* name = header.name.data();
  const NameKind kind = classifyName(name);
  const bool isImage = kind == NameKind::Pms || kind == NameKind::Vsp;
  switch (mode) {
  case ArchiveMode::Listing:
    if (!runSettings.cgOnly || isImage) {
      printFormatted(texts::listedEntry, name, static_cast<long>(header.dataSize));
      ++counts.entries;
      // The total is a 32-bit signed value and wraps as one.
      counts.bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(counts.bytes) +
                                               static_cast<std::uint32_t>(header.dataSize));
    }
    return;
  case ArchiveMode::Extract: {
    if (runSettings.cgOnly && !isImage) return;
    const std::optional<std::vector<std::uint8_t>> data =
        readEntryData(archive, position, header.dataSize);
    if (!data) {
      printFormatted(texts::dataBroken, name);
      return;
    }
    printFormatted(texts::extractingEntry, name);
    const std::string outputName(outputNameOf(name));
    printLine(saveWholeFile(outputName, *data) ? texts::extracted : texts::createFailed);
    ++counts.entries;
    return;
  }
  case ArchiveMode::Convert: {
    if (!isImage || header.dataSize == 0) return;
    const std::optional<std::vector<std::uint8_t>> data =
        readEntryData(archive, position, header.dataSize);
    if (!data) {
      printFormatted(texts::dataBroken, name);
      return;
    }
    std::string outputName(outputNameOf(name));
    std::optional<BmpImage> image = kind == NameKind::Pms ? convertPms(outputName.c_str(), *data)
                                                          : convertVsp(outputName.c_str(), *data);
    if (image) saveConverted(outputName, std::move(*image));
    ++counts.entries;
    return;
  }
  }
}

} // namespace

void walkArchive(const std::string& archivePath, ArchiveMode mode) {
  Archive archive{openForRead(archivePath)};
  if (!archive.file.isValid()) {
    printFormatted(texts::cannotOpen, archivePath.c_str());
    return;
  }
  std::optional<std::vector<std::uint8_t>> table;
  if (const std::optional<std::int64_t> size = fileSizeOf(archive.file)) {
    archive.size = *size;
    std::array<std::uint8_t, 3> lengthField{};
    if (readExactly(archive, 0, lengthField)) {
      const std::int64_t tableSize = tableUnit * readU24le(lengthField, 0);
      if (tableSize <= largestOffset && tableSize <= archive.size) {
        table = obtainBlock(static_cast<std::uint64_t>(tableSize));
        if (table && !readExactly(archive, 0, *table)) table.reset();
      }
    }
  }
  if (!table) {
    printFormatted(texts::dataBroken, archivePath.c_str());
    closeFile(archive.file);
    return;
  }

  printFormatted(texts::archiveHeader, modeNames[static_cast<int>(mode)], archivePath.c_str());
  if (mode != ArchiveMode::Convert) printLine(texts::listingColumns);
  printLine(texts::dashedLine);

  WalkCounts counts;
  // Entry k is handled only while the value after it is nonzero: the last nonzero value
  // of the table is never an entry of its own.
  for (std::size_t k = 1; 3 * k < table->size(); ++k) {
    if (tableValue(*table, k + 1) == 0) break;
    const std::int64_t position = tableUnit * tableValue(*table, k);
    const std::optional<EntryHeader> header =
        position <= largestOffset ? readEntryHeader(archive, position) : std::nullopt;
    if (!header) {
      printFormatted(texts::dataBroken, archivePath.c_str());
      continue;
    }
    handleEntry(archive, position, *header, mode, counts);
  }

  printLine(texts::dashedLine);
  printFormatted(texts::filesCount, static_cast<long>(counts.entries));
  if (mode == ArchiveMode::Listing)
    printFormatted(texts::bytesTotal, static_cast<long>(counts.bytes));
  closeFile(archive.file);
}

} // namespace quorvex
