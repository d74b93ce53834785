// The walk of an ALD archive (its layout in archive/ald_table.h) over the file layer.
//
// Nothing is acted on that was not read: the table and every header are checked against
// the archive's size before they are used, and an entry's block is obtained only after its
// size was checked against the bytes the archive holds for it.

#include "archive/ald_walker.h"

#include "archive/ald_table.h"
#include "console/console.h"
#include "console/texts.h"
#include "files/file_layer.h"
#include "files/le_bytes.h"
#include "files/names.h"
#include "files/whole_file.h"

#include <array>

namespace quorvex {
namespace {

const char* const modeNames[] = {"Convert", "Extract", "Listing"};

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
  return parseEntryHeader(bytes);
}

// Reads the entry's data into `block`; false when the archive does not hold all of it.
bool readEntryData(const Archive& archive, std::int64_t position, std::int32_t dataSize,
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
};

// Lists the entry, or reads its data and hands the extraction or conversion to the
// pipeline, after the lines gathered so far.
void handleEntry(const Archive& archive, std::int64_t position, const EntryHeader& header,
                 ArchiveMode mode, const RunSettings& settings, Pipeline& pipeline,
                 std::string& lines, WalkCounts& counts) {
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
    return;
  }
  job.size = static_cast<std::size_t>(header.dataSize);
  job.outputName = outputNameOf(name);
  job.widen16 = settings.widen16;
  if (mode == ArchiveMode::Extract) {
    job.kind = JobKind::Extract;
    job.shownName = name;
  } else {
    job.kind = kind == NameKind::Pms ? JobKind::ConvertPms : JobKind::ConvertVsp;
    job.shownName = job.outputName;
  }
  passLines(pipeline, std::move(lines));
  lines.clear();
  submitJob(pipeline, std::move(job));
  ++counts.entries;
}

void walkEntries(const std::string& archivePath, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline, std::string& lines) {
  Archive archive{openForRead(archivePath)};
  if (!archive.file.isValid()) {
    appendFormatted(lines, texts::cannotOpen, archivePath.c_str());
    return;
  }
  std::optional<std::vector<std::uint8_t>> table;
  if (const std::optional<std::int64_t> size = fileSizeOf(archive.file)) {
    archive.size = *size;
    table = readPointerTable(archive.size, [&](std::int64_t offset, std::span<std::uint8_t> into) {
      return readExactly(archive, offset, into);
    });
  }
  if (!table) {
    appendFormatted(lines, texts::dataBroken, archivePath.c_str());
    closeFile(archive.file);
    return;
  }

  appendFormatted(lines, texts::archiveHeader, modeNames[static_cast<int>(mode)],
                  archivePath.c_str());
  if (mode != ArchiveMode::Convert) appendLine(lines, texts::listingColumns);
  appendLine(lines, texts::dashedLine);

  WalkCounts counts;
  forEachEntryPosition(*table, [&](std::size_t, std::int64_t position) {
    const std::optional<EntryHeader> header =
        position <= largestArchiveOffset ? readEntryHeader(archive, position) : std::nullopt;
    if (!header) {
      appendFormatted(lines, texts::dataBroken, archivePath.c_str());
      return;
    }
    handleEntry(archive, position, *header, mode, settings, pipeline, lines, counts);
  });

  appendLine(lines, texts::dashedLine);
  appendFormatted(lines, texts::filesCount, static_cast<long>(counts.entries));
  if (mode == ArchiveMode::Listing)
    appendFormatted(lines, texts::bytesTotal, static_cast<long>(counts.bytes));
  // The archive stays open until its last entry is in place: while it is open, no entry
  // can be written over it.
  finishPipeline(pipeline);
  closeFile(archive.file);
}

} // namespace

void walkArchive(const std::string& archivePath, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline) {
  std::string lines;
  walkEntries(archivePath, mode, settings, pipeline, lines);
  passLines(pipeline, std::move(lines));
  // The archive is finished before the next file is opened: a later archive or pattern may
  // read what it extracted.
  finishPipeline(pipeline);
}

} // namespace quorvex
