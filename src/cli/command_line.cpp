#include "cli/command_line.h"

#include "archive/ald_walker.h"
#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "console/texts.h"
#include "files/file_layer.h"
#include "files/whole_file.h"
#include "formats/pms.h"
#include "formats/vsp.h"

namespace quorvex {
namespace {

// A path that a 260-byte name buffer cannot hold is refused, never cut: a cut path can
// name another file.
bool fitsNameBuffer(const std::string& path) {
  if (path.size() <= longestName) return true;
  printFormatted(texts::pathTooLong, path.c_str());
  return false;
}

void expandPattern(const std::string& pattern, ArchiveMode mode) {
  if (!fitsNameBuffer(pattern)) return;
  const std::string prefix(directoryPrefixOf(pattern));
  for (const FoundFile& found : findFiles(pattern)) {
    if (found.isDirectory) continue;
    const std::string foundPath = prefix + found.name;
    if (!fitsNameBuffer(foundPath)) continue;
    dispatchFile(foundPath, found.name, mode);
  }
}

} // namespace

std::int32_t runCommandLine(int wordCount, const char* const* words) {
  runSettings = RunSettings{};
  ArchiveMode mode = ArchiveMode::Convert;
  printLine(texts::bannerTitle);
  printLine(texts::bannerVersion);
  for (int i = 1; i < wordCount; ++i) {
    const std::string word = words[i];
    if ((word[0] != '-' && word[0] != '/') || isRootedPathWord(word)) {
      expandPattern(word, mode);
      continue;
    }
    // Only the letter after the "/" or "-" counts: /Lxyz acts as /L.
    const char letter = word.size() > 1 && word[1] >= 'a' && word[1] <= 'z'
                            ? static_cast<char>(word[1] - 'a' + 'A')
                            : (word.size() > 1 ? word[1] : '\0');
    switch (letter) {
    case '?':
    case 'H': showUsage(); return 0;
    case 'A': runSettings.cgOnly = false; break;
    case 'B': mode = ArchiveMode::Convert; break;
    case 'C': runSettings.widen16 = false; break;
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

void convertLooseImage(const std::string& path, NameKind kind) {
  std::string name(baseNameOf(path));
  const std::optional<std::vector<std::uint8_t>> bytes = loadWholeFile(path);
  if (!bytes) {
    printFormatted(texts::cannotOpen, path.c_str());
    return;
  }
  std::optional<BmpImage> image =
      kind == NameKind::Pms ? convertPms(name.c_str(), *bytes) : convertVsp(name.c_str(), *bytes);
  if (image) saveConverted(name, std::move(*image));
}

void dispatchFile(const std::string& foundPath, const std::string& foundName, ArchiveMode mode) {
  switch (classifyName(foundName)) {
  case NameKind::Archive: walkArchive(foundPath, mode); return;
  case NameKind::Pms: convertLooseImage(foundPath, NameKind::Pms); return;
  case NameKind::Vsp: convertLooseImage(foundPath, NameKind::Vsp); return;
  case NameKind::Other: printFormatted(texts::notAnArchive, foundName.c_str()); return;
  }
}

} // namespace quorvex
