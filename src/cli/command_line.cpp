#include "cli/command_line.h"

#include "archive/ald_walker.h"
#include "console/console.h"
#include "files/file_layer.h"
#include "files/whole_file.h"
#include "text/ascii.h"
#include "text/texts.h"

namespace quorvex {
namespace {

// A path that a 260-byte name buffer cannot hold is refused, never cut: a cut path can
// name another file.
bool fitsNameBuffer(const std::string& path, Pipeline& pipeline) {
  if (path.size() <= longestName) return true;
  std::string lines;
  appendFormatted(lines, texts::pathTooLong, path.c_str());
  passLines(pipeline, std::move(lines));
  return false;
}

void expandPattern(const std::string& pattern, ArchiveMode mode, const RunSettings& settings,
                   Pipeline& pipeline) {
  if (!fitsNameBuffer(pattern, pipeline)) return;
  const std::string prefix(directoryPrefixOf(pattern));
  for (const FoundFile& found : findFiles(pattern)) {
    if (found.isDirectory) continue;
    const std::string foundPath = prefix + found.name;
    if (!fitsNameBuffer(foundPath, pipeline)) continue;
    dispatchFile(foundPath, found.name, mode, settings, pipeline);
  }
}

} // namespace

std::int32_t runCommandLine(int wordCount, const char* const* words, unsigned workers) {
  RunSettings settings;
  ArchiveMode mode = ArchiveMode::Convert;
  printLine(texts::bannerTitle);
  printLine(texts::bannerVersion);
  const PipelineHandle pipeline = startPipeline(workers);
  for (int i = 1; i < wordCount; ++i) {
    const std::string word = words[i];
    if ((word[0] != '-' && word[0] != '/') || isRootedPathWord(word)) {
      expandPattern(word, mode, settings, *pipeline);
      // A later word's search sees what this one wrote.
      finishPipeline(*pipeline);
      continue;
    }
    // Only the letter after the "/" or "-" counts: /Lxyz acts as /L.
    const char letter = word.size() > 1 ? asciiUpper(word[1]) : '\0';
    switch (letter) {
    case '?':
    case 'H': showUsage(); return 0;
    case 'A': settings.cgOnly = false; break;
    case 'B': mode = ArchiveMode::Convert; break;
    case 'C': settings.widen16 = false; break;
    case 'E': mode = ArchiveMode::Extract; break;
    case 'L': mode = ArchiveMode::Listing; break;
    default: showUsage(); return -1;
    }
  }
  return wordCount;
}

void showUsage() {
  printLine(texts::usageLine1);
  printLine(texts::usageLine2);
  printLine(texts::usageLine3);
  printLine(texts::usageLine4);
  printLine(texts::usageLine5);
}

void convertLooseImage(const std::string& path, NameKind kind, const RunSettings& settings,
                       Pipeline& pipeline) {
  std::optional<std::vector<std::uint8_t>> bytes = loadWholeFile(path);
  if (!bytes) {
    std::string lines;
    appendFormatted(lines, texts::cannotOpen, path.c_str());
    passLines(pipeline, std::move(lines));
    return;
  }
  Job job;
  job.kind = kind == NameKind::Pms ? JobKind::ConvertPms : JobKind::ConvertVsp;
  job.shownName = baseNameOf(path);
  job.outputName = job.shownName;
  job.widen16 = settings.widen16;
  job.size = bytes->size();
  job.loose = std::move(*bytes);
  submitJob(pipeline, std::move(job));
}

void dispatchFile(const std::string& foundPath, const std::string& foundName, ArchiveMode mode,
                  const RunSettings& settings, Pipeline& pipeline) {
  switch (classifyName(foundName)) {
  case NameKind::Archive: walkArchive(foundPath, mode, settings, pipeline); return;
  case NameKind::Pms: convertLooseImage(foundPath, NameKind::Pms, settings, pipeline); return;
  case NameKind::Vsp: convertLooseImage(foundPath, NameKind::Vsp, settings, pipeline); return;
  case NameKind::Other: {
    std::string lines;
    appendFormatted(lines, texts::notAnArchive, foundName.c_str());
    passLines(pipeline, std::move(lines));
    return;
  }
  }
}

} // namespace quorvex
