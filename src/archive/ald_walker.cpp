// An ALD archive: a pointer table of 3-byte values in 256-byte units (value 0 is the
// table's own length T, value k the position of entry k), then the entries, each a 32-byte
// header (data size at 4, a zero-ended name of at most 16 bytes at 16) and its data.
//
// Nothing is acted on that was not read: the table and every header are checked against
// the archive's size before they are used, and an entry's block is obtained only after its
// size was checked against the bytes the archive holds for it.

#include "archive/ald_walker.h"

#include "console/console.h"
#include "files/file_layer.h"
#include "files/le_bytes.h"
#include "files/names.h"
#include "files/whole_file.h"
#include "text/texts.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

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

std::optional<EntryHeader> readEntryHeader(const ByteSource& archive, std::int64_t position) {
  std::array<std::uint8_t, entryHeaderSize> bytes{};
  if (!readExactly(archive, position, bytes)) return std::nullopt;
  EntryHeader header;
  header.dataSize = readI32le(bytes, 4);
  std::memcpy(header.name.data(), bytes.data() + 16, 16);
  return header;
}

// Reads the entry's data into `block`; false when the archive does not hold all of it.
bool readEntryData(const ByteSource& archive, std::int64_t position, std::int32_t dataSize,
                   Block& block) {
  const std::int64_t dataStart = position + static_cast<std::int64_t>(entryHeaderSize);
  if (dataSize < 0 || dataStart > archive.size || archive.size - dataStart < dataSize) {
    return false;
  }
  const std::optional<std::span<std::uint8_t>> data =
      takeBlock(block, static_cast<std::uint64_t>(dataSize));
  return data && readExactly(archive, dataStart, *data);
}

struct WalkCounts {
  std::int32_t entries = 0;
  std::int32_t bytes = 0;
  // The entries handed to the pipeline by their positions: an entry that several table
  // pointers name is decoded once a walk.
  std::map<std::int64_t, std::shared_ptr<EntryMemo>> memos;
};

// A failure's lines go out at once, so that standard error tells it beside its line.
void passFailure(Pipeline& pipeline, ConsoleText& text) {
  passText(pipeline, std::move(text));
  text = ConsoleText{};
}

// Lists the entry, or reads its data and hands the extraction or conversion to the
// pipeline, after the lines gathered so far.
void handleEntry(const std::string& archivePath, const ByteSource& archive, std::int64_t position,
                 const EntryHeader& header, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline, ConsoleText& text, WalkCounts& counts) {
  std::string& lines = text.lines;
  const char* name = header.name.data();
  const NameKind kind = classifyName(name);
  const bool isImage = kind == NameKind::Pms || kind == NameKind::Vsp;
  if (mode == ArchiveMode::Listing) {
    if (!settings.cgOnly || isImage) {
      appendFormatted(lines, texts::listedEntry, name, static_cast<long>(header.dataSize));
      ++counts.entries;
      // The total is a 32-bit signed value and wraps as one.
      counts.bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(counts.bytes) +
                                               static_cast<std::uint32_t>(header.dataSize));
    }
    return;
  }
  if (mode == ArchiveMode::Extract ? settings.cgOnly && !isImage
                                   : !isImage || header.dataSize == 0) {
    return;
  }
  Job job;
  job.data = takeDataBlock(pipeline);
  if (!readEntryData(archive, position, header.dataSize, job.data)) {
    appendFormatted(lines, texts::dataBroken, name);
    appendFailure(text, {archivePath, name, texts::errorDamagedEntry});
    passFailure(pipeline, text);
    return;
  }
  job.size = static_cast<std::size_t>(header.dataSize);
  job.outputName = outputNameOf(name);
  job.outputFolder = settings.outputFolder;
  job.failureName = archivePath + ": " + name;
  job.widen16 = settings.widen16;
  if (mode == ArchiveMode::Extract) {
    job.kind = JobKind::Extract;
    job.shownName = name;
  } else {
    job.kind = kind == NameKind::Pms ? JobKind::ConvertPms : JobKind::ConvertVsp;
    job.shownName = job.outputName;
  }
  std::shared_ptr<EntryMemo>& memo = counts.memos[position];
  if (memo) {
    job.repeatOf = memo;
  } else {
    memo = std::make_shared<EntryMemo>();
    job.memo = memo;
  }
  passText(pipeline, std::move(text));
  text = ConsoleText{};
  submitJob(pipeline, std::move(job));
  ++counts.entries;
}

// The walk of an archive whose bytes are open; its size is negative when it could not be
// asked.
void walkEntries(const ByteSource& archive, const std::string& archivePath, ArchiveMode mode,
                 const RunSettings& settings, Pipeline& pipeline, ConsoleText& text) {
  std::string& lines = text.lines;
  std::optional<std::vector<std::uint8_t>> table;
  std::array<std::uint8_t, 3> lengthField{};
  if (archive.size >= 0 && readExactly(archive, 0, lengthField)) {
    const std::int64_t tableSize = tableUnit * readU24le(lengthField, 0);
    if (tableSize <= largestOffset && tableSize <= archive.size) {
      table = obtainBlock(static_cast<std::uint64_t>(tableSize));
      if (table && !readExactly(archive, 0, *table)) table.reset();
    }
  }
  if (!table) {
    appendFormatted(lines, texts::dataBroken, archivePath.c_str());
    appendFailure(text, {archivePath, texts::errorDamagedTable});
    return;
  }

  appendFormatted(lines, texts::archiveHeader, modeNames[static_cast<int>(mode)],
                  archivePath.c_str());
  if (mode != ArchiveMode::Convert) appendLine(lines, texts::listingColumns);
  appendLine(lines, texts::dashedLine);

  WalkCounts counts;
  // Entry k is handled only while the value after it is nonzero: the last nonzero value
  // of the table is never an entry of its own.
  for (std::size_t k = 1; 3 * k < table->size(); ++k) {
    if (tableValue(*table, k + 1) == 0) break;
    const std::int64_t position = tableUnit * tableValue(*table, k);
    const std::optional<EntryHeader> header =
        position <= largestOffset ? readEntryHeader(archive, position) : std::nullopt;
    if (!header) {
      appendFormatted(lines, texts::dataBroken, archivePath.c_str());
      char what[96];
      std::snprintf(what, sizeof what, texts::errorDamagedHeader, static_cast<long>(k));
      appendFailure(text, {archivePath, what});
      passFailure(pipeline, text);
      continue;
    }
    handleEntry(archivePath, archive, position, *header, mode, settings, pipeline, text, counts);
  }

  appendLine(lines, texts::dashedLine);
  appendFormatted(lines, texts::filesCount, static_cast<long>(counts.entries));
  if (mode == ArchiveMode::Listing)
    appendFormatted(lines, texts::bytesTotal, static_cast<long>(counts.bytes));
  // The walk returns once its last entry is in place: while the archive is open, no entry
  // can be written over it.
  finishPipeline(pipeline);
}

} // namespace

void walkArchiveBytes(const ByteSource& archive, const std::string& archiveName, ArchiveMode mode,
                      const RunSettings& settings, Pipeline& pipeline) {
  ConsoleText text;
  walkEntries(archive, archiveName, mode, settings, pipeline, text);
  passText(pipeline, std::move(text));
  finishPipeline(pipeline);
}

void walkArchive(const std::string& archivePath, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline) {
  ConsoleText text;
  const FileHandle file = openForRead(archivePath);
  if (!file.isValid()) {
    appendFailure(text, {archivePath, texts::errorCannotOpen, lastFailureReason()});
    appendFormatted(text.lines, texts::cannotOpen, archivePath.c_str());
  } else {
    const std::optional<std::int64_t> size = fileSizeOf(file);
    walkEntries(fileBytes(file, size.value_or(-1)), archivePath, mode, settings, pipeline, text);
    closeFile(file);
  }
  passText(pipeline, std::move(text));
  // The archive is finished before the next file is opened: a later archive or pattern may
  // read what it extracted.
  finishPipeline(pipeline);
}

} // namespace quorvex
