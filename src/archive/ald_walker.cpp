// The walk of an ALD archive over any byte source; its layout and rules are in
// archive/ald_table.h.

#include "archive/ald_walker.h"

#include "archive/ald_table.h"
#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "files/file_layer.h"
#include "files/names.h"
#include "text/texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

namespace quorvex {
namespace {

const char* const modeNames[] = {"Convert", "Extract", "Listing"};

struct WalkCounts {
  // Shared with the entries' jobs: one whose data cannot be read when it runs leaves it.
  std::shared_ptr<std::int32_t> entries = std::make_shared<std::int32_t>(0);
  std::int32_t bytes = 0;
  // The entries handed to the pipeline by their positions: an entry that several table
  // pointers name is decoded once a walk.
  std::map<std::int64_t, std::shared_ptr<EntryMemo>> memos;
};

// An archive open for its jobs' reads, closed when the last of them lets it go.
struct ArchiveFile {
  FileHandle file;
  ByteSource bytes;
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() { closeFile(file); }
};

// Hands the lines gathered so far and the failure just told to the pipeline, in their turn.
void passFailure(Pipeline& pipeline, ConsoleText& text) {
  passText(pipeline, std::move(text));
  text = ConsoleText{};
}

// Lists the entry, or hands the extraction or conversion to the pipeline, after the lines
// gathered so far; the job reads the entry's data itself.
void handleEntry(const std::string& archivePath, const ArchiveBytes& archive, std::int64_t position,
                 const EntryHeader& header, std::span<const std::uint8_t> head, ArchiveMode mode,
                 const RunSettings& settings, Pipeline& pipeline, ConsoleText& text,
                 WalkCounts& counts) {
  ConsoleLines& lines = text.lines;
  const char* name = header.name.data();
  const NameKind kind = classifyName(name);
  const bool isImage = kind == NameKind::Pms || kind == NameKind::Vsp;
  if (mode == ArchiveMode::Listing) {
    if (!settings.cgOnly || isImage) {
      appendFormatted(lines, texts::listedEntry, EntryName{name},
                      static_cast<long>(header.dataSize));
      ++*counts.entries;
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
  if (!holdsEntryData(*archive, position, header.dataSize)) {
    appendFormatted(lines, texts::dataBroken, EntryName{name});
    appendFailure(text, {archivePath, name, texts::errorDamagedEntry});
    passFailure(pipeline, text);
    return;
  }
  Job job;
  job.size = static_cast<std::size_t>(header.dataSize);
  job.archive = archive;
  job.entryDataAt = position + static_cast<std::int64_t>(entryHeaderSize);
  job.archiveName = archivePath;
  job.entryName = name;
  job.entriesCounted = counts.entries;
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
    // The claim of its run, by the first bytes read with its header.
    job.blockBytesGuess = blockBytesGuessOf(pipeline, job.kind, head, job.size, settings.widen16);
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
  ++*counts.entries;
}

// The walk of an archive whose bytes are open; its size is negative when it could not be
// asked.
void walkEntries(const ArchiveBytes& archive, const std::string& archivePath, ArchiveMode mode,
                 const RunSettings& settings, Pipeline& pipeline, ConsoleText& text) {
  ConsoleLines& lines = text.lines;
  const std::optional<std::vector<std::uint8_t>> table = readPointerTable(*archive);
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
  std::array<std::uint8_t, entryHeadBytes> head;
  forEachEntryPosition(*table, [&](std::size_t k, std::int64_t position) {
    std::size_t headSize = 0;
    const std::optional<EntryHeader> header = readEntryHeader(*archive, position, head, headSize);
    if (!header) {
      appendFormatted(lines, texts::dataBroken, FileName{archivePath});
      char what[96];
      std::snprintf(what, sizeof what, texts::errorDamagedHeader, static_cast<long>(k));
      appendFailure(text, {archivePath, what});
      passFailure(pipeline, text);
      return;
    }
    handleEntry(archivePath, archive, position, *header, std::span(head).first(headSize), mode,
                settings, pipeline, text, counts);
  });

  appendLine(lines, texts::dashedLine);
  if (mode == ArchiveMode::Listing) {
    appendFormatted(lines, texts::filesCount, static_cast<long>(*counts.entries));
    appendFormatted(lines, texts::bytesTotal, static_cast<long>(counts.bytes));
    return;
  }
  // Counted once the entries' jobs are delivered: an entry whose data cannot be read when
  // its job runs is not counted.
  passText(pipeline, std::move(text));
  text = ConsoleText{};
  passLaterText(pipeline, [entries = counts.entries] {
    ConsoleText count;
    appendFormatted(count.lines, texts::filesCount, static_cast<long>(*entries));
    return count;
  });
}

} // namespace

void walkArchiveBytes(const ByteSource& archive, const std::string& archiveName, ArchiveMode mode,
                      const RunSettings& settings, Pipeline& pipeline) {
  ConsoleText text;
  walkEntries(std::make_shared<const ByteSource>(archive), archiveName, mode, settings, pipeline,
              text);
  passText(pipeline, std::move(text));
  // The jobs read the caller's bytes: they are done with them when this returns.
  finishPipeline(pipeline);
}

void walkArchive(const std::string& archivePath, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline) {
  ConsoleText text;
  // The archive is read as the work before it left it: an earlier archive may have
  // extracted it.
  awaitWritersOf(pipeline, archivePath);
  makeRoomForArchive(pipeline);
  forgetFileFailure();
  FileHandle file = openForRead(archivePath);
  if (!file.isValid() && lastFileFailure() == FileFailure::TooManyOpen) {
    // The files of the work in flight may hold the descriptor it needs.
    finishPipeline(pipeline);
    file = openForRead(archivePath);
  }
  if (!file.isValid()) {
    appendFailure(text, {archivePath, texts::errorCannotOpen, lastFailureReason()});
    appendFormatted(text.lines, texts::cannotOpen, FileName{archivePath});
  } else {
    const auto held = std::make_shared<ArchiveFile>();
    held->file = file;
    held->bytes = fileBytes(held->file, fileSizeOf(file).value_or(-1));
    const ArchiveBytes archive(held, &held->bytes);
    holdArchive(pipeline, archive);
    walkEntries(archive, archivePath, mode, settings, pipeline, text);
  }
  passText(pipeline, std::move(text));
}

} // namespace quorvex
