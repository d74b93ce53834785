#pragma once

#include "archive/pipeline.h"
#include "archive/run_settings.h"
#include "files/names.h"

#include <cstdint>
#include <string>

namespace quorvex {

// The process's entry logic: banner, options, file patterns. The run's conversions and
// extractions go to `workers` threads (one: all on this thread). Returns the exit status.
// The names of files made from entries follow `names`.
std::int32_t runCommandLine(int wordCount, const char* const* words, unsigned workers,
                            NameCharset names = {});

void showUsage();

// Converts one loose PMS or VSP file into a BMP file in the current directory: reads it
// now and hands the conversion to the pipeline.
void convertLooseImage(const std::string& path, NameKind kind, const RunSettings& settings,
                       Pipeline& pipeline);

// Hands one found file to the walker or the loose-image converter by its name's kind.
void dispatchFile(const std::string& foundPath, const std::string& foundName, ArchiveMode mode,
                  const RunSettings& settings, Pipeline& pipeline);

} // namespace quorvex
