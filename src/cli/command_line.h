#pragma once

#include "archive/pipeline.h"
#include "archive/run_settings.h"
#include "files/file_layer.h"
#include "files/names.h"

#include <cstdint>
#include <string>

namespace quorvex {

// The settings of the environment that a run reads, as the process found them (null when
// unset).
struct ShellEnvironment {
  const char* jobs = nullptr;    // QUORVEX_JOBS: the number of workers
  const char* console = nullptr; // QUORVEX_CONSOLE: auto, sjis or locale
  const char* status = nullptr;  // QUORVEX_STATUS: words keeps the word count as status
  const char* names = nullptr;   // QUORVEX_NAMES: auto or bytes
};

// The process's entry logic: settings, long options, banner, letter options, file
// patterns. Returns the exit status: 0 when everything asked was done, 2 when anything
// failed (each failure told on standard error), 1 with no words, 255 for an unknown option;
// under QUORVEX_STATUS=words the word count instead. The names of files made from entries
// follow `names`.
std::int32_t runCommandLine(int wordCount, const char* const* words,
                            const ShellEnvironment& environment, NameCharset names = {});

void showUsage();

// Converts one loose PMS or VSP file, of `foundSize` bytes when its search looked, into a
// BMP file in the output folder: hands the reading and the conversion to the pipeline.
void convertLooseImage(const std::string& path, std::uint64_t foundSize, NameKind kind,
                       const RunSettings& settings, Pipeline& pipeline);

// Hands one found file to the walker or the loose-image converter by its name's kind.
// `settings.outputFolder` is the folder of the run's outputs; an archive's own folder, under
// --folders, is made here.
void dispatchFile(const std::string& foundPath, const FoundFile& found, ArchiveMode mode,
                  const RunSettings& settings, Pipeline& pipeline);

} // namespace quorvex
