#include "cli/command_line.h"

#include "archive/ald_walker.h"
#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "files/file_layer.h"
#include "text/ascii.h"
#include "text/texts.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#ifndef QUORVEX_VERSION
#error "QUORVEX_VERSION must hold the package's version"
#endif

namespace quorvex {
namespace {

// A failure of the run itself (a word, a found file), in the run's order.
void passFailure(Pipeline& pipeline, ConsoleLines lines,
                 std::initializer_list<std::string_view> pieces) {
  ConsoleText text;
  text.lines = std::move(lines);
  appendFailure(text, pieces);
  passText(pipeline, std::move(text));
}

// A path that a 260-byte name buffer cannot hold is refused, never cut: a cut path can
// name another file.
bool fitsNameBuffer(const std::string& path, Pipeline& pipeline) {
  if (pathLengthOf(path) <= longestName) return true;
  ConsoleLines lines;
  appendFormatted(lines, texts::pathTooLong, FileName{path});
  passFailure(pipeline, std::move(lines), {path, texts::errorPathTooLong});
  return false;
}

void expandPattern(const std::string& pattern, ArchiveMode mode, const RunSettings& settings,
                   Pipeline& pipeline) {
  if (!fitsNameBuffer(pattern, pipeline)) return;
  const std::string prefix(directoryPrefixOf(pattern));
  const std::vector<FoundFile> found = findFiles(pattern);
  bool anyFile = false;
  for (const FoundFile& file : found) {
    if (file.isDirectory) continue;
    anyFile = true;
    const std::string foundPath = prefix + file.name;
    if (!fitsNameBuffer(foundPath, pipeline)) continue;
    dispatchFile(foundPath, file, mode, settings, pipeline);
  }
  // Version 1.00 said nothing here; the standard output still says nothing.
  if (!anyFile) {
    passFailure(pipeline, {},
                {pattern, found.empty() ? texts::errorNoMatch : texts::errorOnlyDirectories});
  }
}

// ASCII letters compared without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

// The settings of the environment, each checked: a value the program does not know is
// named in a warning, and the value taken instead is used.
struct EnvironmentSettings {
  ConsoleRequest console = ConsoleRequest::Auto;
  bool statusIsWordCount = false;
  std::optional<unsigned> jobs;
  ConsoleText warnings;
};

void warnOfChoice(ConsoleText& warnings, const char* variable, const char* value,
                  const char* choices, const char* taken) {
  char what[384];
  std::snprintf(what, sizeof what, texts::warningBadChoice, value, choices, taken);
  appendWarning(warnings, variable, what);
}

EnvironmentSettings checkEnvironment(const ShellEnvironment& environment) {
  EnvironmentSettings settings;
  settings.console = parseConsoleRequest(environment.console);
  if (!isKnownConsoleRequest(environment.console)) {
    warnOfChoice(settings.warnings, "QUORVEX_CONSOLE", environment.console, "auto, sjis or locale",
                 "auto");
  }
  if (const char* status = environment.status; status != nullptr && *status != '\0') {
    settings.statusIsWordCount = equalsIgnoringCase(status, "words");
    if (!settings.statusIsWordCount) {
      warnOfChoice(settings.warnings, "QUORVEX_STATUS", status, "words",
                   "the statuses of what was done");
    }
  }
  // The names of entries are turned into the locale's character set (auto) or kept as
  // their stored bytes (bytes); the choice itself is the name layer's.
  if (const char* names = environment.names; names != nullptr && *names != '\0' &&
                                             !equalsIgnoringCase(names, "auto") &&
                                             !equalsIgnoringCase(names, "bytes")) {
    warnOfChoice(settings.warnings, "QUORVEX_NAMES", names, "auto or bytes", "auto");
  }
  if (const char* jobs = environment.jobs; jobs != nullptr && *jobs != '\0') {
    settings.jobs = parseWorkerCount(jobs);
    if (!settings.jobs) {
      char what[384];
      std::snprintf(what, sizeof what, texts::warningBadJobs, jobs, defaultWorkers());
      appendWarning(settings.warnings, "QUORVEX_JOBS", what);
    }
  }
  return settings;
}

// What the long options ask of the whole run, read in a first pass over all the words.
// The letters keep their places: they are read in the second pass, in order.
enum class WordRole : std::uint8_t { Letters, File, Taken };

struct LongOptions {
  enum class Stop : std::uint8_t { None, Help, Version, Error } stop = Stop::None;
  ConsoleText error; // the word at fault, for Error
  std::optional<std::string> output;
  bool folders = false;
  bool quiet = false;
  std::optional<unsigned> jobs;
  std::vector<WordRole> roles; // one a word, the program name included
};

LongOptions readLongOptions(int wordCount, const char* const* words) {
  LongOptions options;
  options.roles.assign(static_cast<std::size_t>(wordCount), WordRole::Taken);
  bool onlyFiles = false;
  const auto fail = [&](std::string_view word, const char* what) {
    appendFailure(options.error, {word, what});
    options.stop = LongOptions::Stop::Error;
  };
  for (int i = 1; i < wordCount && options.stop == LongOptions::Stop::None; ++i) {
    const std::string_view word = words[i];
    const std::size_t at = static_cast<std::size_t>(i);
    if (onlyFiles || !word.starts_with("--")) {
      const bool letters = !onlyFiles && !word.empty() && (word[0] == '-' || word[0] == '/');
      options.roles[at] = letters ? WordRole::Letters : WordRole::File;
      continue;
    }
    if (word == "--") {
      onlyFiles = true;
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    const bool takesValue = name == "--output" || name == "--jobs";
    if (!takesValue && name != "--help" && name != "--version" && name != "--folders" &&
        name != "--quiet") {
      fail(name, texts::errorUnknownOption);
      break;
    }
    if (!takesValue && hasValue) {
      fail(name, texts::errorOptionTakesNoValue);
      break;
    }
    std::string_view value;
    if (takesValue) {
      if (hasValue) {
        value = word.substr(equals + 1);
      } else if (i + 1 < wordCount) {
        value = words[++i];
      }
      if (value.empty()) {
        fail(name, texts::errorOptionNeedsValue);
        break;
      }
    }
    if (name == "--help") options.stop = LongOptions::Stop::Help;
    if (name == "--version") options.stop = LongOptions::Stop::Version;
    if (name == "--folders") options.folders = true;
    if (name == "--quiet") options.quiet = true;
    if (name == "--output") options.output = std::string(value);
    if (name == "--jobs") {
      options.jobs = parseWorkerCount(value);
      // Named as --jobs=N in either form, so that the value at fault shows.
      if (!options.jobs) fail(std::string(name) + "=" + std::string(value), texts::errorBadJobs);
    }
  }
  return options;
}

// How the walk over the words ended.
enum class WalkEnd : std::uint8_t { AllRead, Help, UnknownLetter };

WalkEnd walkWords(int wordCount, const char* const* words, const LongOptions& options,
                  RunSettings settings, unsigned workers, unsigned long& failures) {
  ArchiveMode mode = ArchiveMode::Convert;
  const PipelineHandle pipeline = startPipeline(workers);
  WalkEnd end = WalkEnd::AllRead;
  for (int i = 1; i < wordCount && end == WalkEnd::AllRead; ++i) {
    const std::string word = words[i];
    const WordRole role = options.roles[static_cast<std::size_t>(i)];
    if (role == WordRole::Taken) continue;
    if (role == WordRole::File || isRootedPathWord(word)) {
      // Words flow one into the next, as the matches of one pattern do. A word waits for the
      // earlier ones only when its search might find a file they are still writing: what
      // it finds and prints must be what a run on one worker finds.
      awaitWritersOf(*pipeline, word);
      expandPattern(word, mode, settings, *pipeline);
      continue;
    }
    // Only the letter after the "/" or "-" counts: /Lxyz acts as /L.
    const char letter = word.size() > 1 ? asciiUpper(word[1]) : '\0';
    switch (letter) {
    case '?':
    case 'H': end = WalkEnd::Help; break;
    case 'A': settings.cgOnly = false; break;
    case 'B': mode = ArchiveMode::Convert; break;
    case 'C': settings.widen16 = false; break;
    case 'E': mode = ArchiveMode::Extract; break;
    case 'L': mode = ArchiveMode::Listing; break;
    default: {
      // The earlier words' lines come first, then the usage.
      ConsoleText text;
      appendFailure(text, {word, texts::errorUnknownOption});
      passText(*pipeline, std::move(text));
      end = WalkEnd::UnknownLetter;
      break;
    }
    }
  }
  finishPipeline(*pipeline);
  failures = failuresOf(*pipeline);
  return end;
}

// The status of a run that read its words, by what it did.
std::int32_t statusOf(bool failed) { return failed ? 2 : 0; }

// Tells a standard output that failed, unless its reader has simply gone (SIGPIPE
// ignored): `head` has what it wanted, and the status says the rest.
bool finishOutput() {
  const OutputEnd output = finishConsole();
  if (output.failed && !output.readerGone) {
    ConsoleText text;
    appendFailure(text, {texts::errorStandardOutput, output.reason});
    writeConsoleText(text);
  }
  return !output.failed;
}

} // namespace

std::int32_t runCommandLine(int wordCount, const char* const* words,
                            const ShellEnvironment& environment, NameCharset names) {
  EnvironmentSettings checked = checkEnvironment(environment);
  LongOptions options = readLongOptions(wordCount, words);
  const bool words100 = checked.statusIsWordCount;

  if (options.stop == LongOptions::Stop::Help || options.stop == LongOptions::Stop::Version) {
    setUpConsole(checked.console, false);
    writeConsoleText(checked.warnings);
    ConsoleLines lines;
    if (options.stop == LongOptions::Stop::Help) {
      appendFormatted(lines, "%s", texts::helpText);
    } else {
      appendFormatted(lines, texts::versionLine, QUORVEX_VERSION);
    }
    writeConsole(lines);
    const bool outputHeld = finishOutput();
    return words100 || outputHeld ? 0 : 2;
  }

  setUpConsole(checked.console, options.quiet);
  writeConsoleText(checked.warnings);
  printLine(texts::bannerTitle);
  printLine(texts::bannerVersion);
  if (wordCount < 2) {
    // No words: the banner alone, as always.
    finishOutput();
    return 1;
  }
  if (options.stop == LongOptions::Stop::Error) {
    showUsage();
    flushConsole();
    writeConsoleText(options.error);
    finishOutput();
    return words100 ? -1 : 255;
  }

  RunSettings settings;
  settings.names = names;
  settings.folderPerArchive = options.folders;
  if (options.output) {
    settings.outputFolder = *options.output;
    if (!createFolders(settings.outputFolder)) {
      ConsoleText text;
      appendFailure(text,
                    {settings.outputFolder, texts::errorCannotCreateFolder, lastFailureReason()});
      flushConsole();
      writeConsoleText(text);
      finishOutput();
      return words100 ? wordCount : 2;
    }
  }
  const unsigned workers = options.jobs.value_or(checked.jobs.value_or(defaultWorkers()));
  unsigned long failures = 0;
  const WalkEnd end = walkWords(wordCount, words, options, settings, workers, failures);
  if (end != WalkEnd::AllRead) showUsage();
  const bool outputHeld = finishOutput();
  if (words100) {
    if (end == WalkEnd::Help) return 0;
    if (end == WalkEnd::UnknownLetter) return -1;
    return wordCount;
  }
  if (end == WalkEnd::UnknownLetter) return 255;
  // Help after files that failed does not make their failure a success.
  return statusOf(failures > 0 || !outputHeld);
}

void showUsage() {
  printLine(texts::usageLine1);
  printLine(texts::usageLine2);
  printLine(texts::usageLine3);
  printLine(texts::usageLine4);
  printLine(texts::usageLine5);
}

void convertLooseImage(const std::string& path, std::uint64_t foundSize, NameKind kind,
                       const RunSettings& settings, Pipeline& pipeline) {
  Job job;
  job.kind = kind == NameKind::Pms ? JobKind::ConvertPms : JobKind::ConvertVsp;
  job.shownName = baseNameOf(path);
  job.outputName = bmpNameOf(job.shownName);
  job.outputFolder = settings.outputFolder;
  job.failureName = path;
  job.widen16 = settings.widen16;
  // Read by the job itself, on a worker: the main thread goes on to the next word, once no
  // earlier work is still writing the file.
  awaitWritersOf(pipeline, path);
  job.loosePath = path;
  job.data = takeDataBlock(pipeline);
  // A file larger than the formats' 32-bit sizes is refused when it is read; its claim
  // needs no more than that.
  job.size = static_cast<std::size_t>(
      std::min<std::uint64_t>(foundSize, std::numeric_limits<std::int32_t>::max()));
  submitJob(pipeline, std::move(job));
}

void dispatchFile(const std::string& foundPath, const FoundFile& found, ArchiveMode mode,
                  const RunSettings& settings, Pipeline& pipeline) {
  const std::string& foundName = found.name;
  switch (classifyName(foundName)) {
  case NameKind::Archive: {
    if (!settings.folderPerArchive || mode == ArchiveMode::Listing) {
      walkArchive(foundPath, mode, settings, pipeline);
      return;
    }
    // SAMPLE.ALD's outputs go to SAMPLE: the name before the extension, in its own case.
    RunSettings archiveSettings = settings;
    const std::string folder = splitPath(foundName, PathPart::Name);
    if (!folder.empty()) {
      archiveSettings.outputFolder = pathInFolder(settings.outputFolder, folder);
      // A file of that name that earlier work is writing stands in the folder's way.
      awaitWritersOf(pipeline, archiveSettings.outputFolder);
      if (!createFolders(archiveSettings.outputFolder)) {
        passFailure(
            pipeline, {},
            {archiveSettings.outputFolder, texts::errorCannotCreateFolder, lastFailureReason()});
        return;
      }
    }
    walkArchive(foundPath, mode, archiveSettings, pipeline);
    return;
  }
  case NameKind::Pms:
    convertLooseImage(foundPath, found.size, NameKind::Pms, settings, pipeline);
    return;
  case NameKind::Vsp:
    convertLooseImage(foundPath, found.size, NameKind::Vsp, settings, pipeline);
    return;
  case NameKind::Other: {
    ConsoleLines lines;
    appendFormatted(lines, texts::notAnArchive, FileName{foundName});
    passFailure(pipeline, std::move(lines), {foundPath, texts::errorNotArchiveOrPicture});
    return;
  }
  }
}

} // namespace quorvex
