// The walk of an ALD archive over any byte source; its layout and rules are in
// archive/ald_table.h.

#include "archive/ald_walker.h"

#include "archive/ald_table.h"
#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "files/file_layer.h"
#include "files/names.h"
#include "text/texts.h"

#include <cstdio>
#include <map>
#include <memory>

namespace quorvex {
namespace {

const char* const modeNames[] = {"Convert", "Extract", "Listing"};

struct WalkCounts {
  std::int32_t entries = 0;
  std::int32_t bytes = 0;
  // The entries handed to the pipeline by their positions: an entry that several table
  // pointers name is decoded once a walk.
  std::map<std::int64_t, std::shared_ptr<EntryMemo>> memos;
};

// Hands the lines gathered so far and the failure just told to the pipeline, in their turn.
void passFailure(Pipeline& pipeline, ConsoleText& text) {
  passText(pipeline, std::move(text));
  text = ConsoleText{};
}

// Lists the entry, or reads its data and hands the extraction or conversion to the
// pipeline, after the lines gathered so far.
void handleEntry(const std::string& archivePath, const ByteSource& archive, std::int64_t position,
                 const EntryHeader& header, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline, ConsoleText& text, WalkCounts& counts) {
  ConsoleLines& lines = text.lines;
  const char* name = header.name.data();
  const NameKind kind = classifyName(name);
  const bool isImage = kind == NameKind::Pms || kind == NameKind::Vsp;
  if (mode == ArchiveMode::Listing) {
    if (!settings.cgOnly || isImage) {
      appendFormatted(lines, texts::listedEntry, EntryName{name},
                      static_cast<long>(header.dataSize));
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
    appendFormatted(lines, texts::dataBroken, EntryName{name});
    appendFailure(text, {archivePath, name, texts::errorDamagedEntry});
    passFailure(pipeline, text);
    return;
  }
  job.size = static_cast<std::size_t>(header.dataSize);
  job.widen16 = settings.widen16;
  job.shownNameIsEntry = true;
  const std::string_view storedOutputName = outputNameOf(name);
  if (mode == ArchiveMode::Extract) {
    job.kind = JobKind::Extract;
    job.shownName = name;
    job.storedOutputName = storedOutputName;
  } else {
    job.kind = kind == NameKind::Pms ? JobKind::ConvertPms : JobKind::ConvertVsp;
    job.shownName = storedOutputName;
    // The ".BMP" name is made from the stored bytes, as it always was, and then becomes
    // the name on disk, so that the two say the same.
    job.storedOutputName = bmpNameOf(storedOutputName);
  }
  DiskName disk = diskNameOf(settings.names, job.storedOutputName);
  job.outputName = std::move(disk.name);
  job.nameKeptBytes = disk.keptBytes;
  job.outputFolder = settings.outputFolder;
  job.failureName = archivePath + ": " + name;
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
  ConsoleLines& lines = text.lines;
  const std::optional<std::vector<std::uint8_t>> table = readPointerTable(archive);
  if (!table) {
    appendFormatted(lines, texts::dataBroken, FileName{archivePath});
    appendFailure(text, {archivePath, texts::errorDamagedTable});
    return;
  }

  appendFormatted(lines, texts::archiveHeader, modeNames[static_cast<int>(mode)],
                  FileName{archivePath});
  if (mode != ArchiveMode::Convert) appendLine(lines, texts::listingColumns);
  appendLine(lines, texts::dashedLine);

  WalkCounts counts;
  forEachEntryPosition(*table, [&](std::size_t k, std::int64_t position) {
    const std::optional<EntryHeader> header = readEntryHeader(archive, position);
    if (!header) {
      appendFormatted(lines, texts::dataBroken, FileName{archivePath});
      char what[96];
      std::snprintf(what, sizeof what, texts::errorDamagedHeader, static_cast<long>(k));
      appendFailure(text, {archivePath, what});
      passFailure(pipeline, text);
      return;
    }
    handleEntry(archivePath, archive, position, *header, mode, settings, pipeline, text, counts);
  });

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
    appendFormatted(text.lines, texts::cannotOpen, FileName{archivePath});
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
