#pragma once

#include "cli/run_settings.h"
#include "files/names.h"

#include <string>

namespace quorvex {

// The process's entry logic: banner, options, file patterns. Returns the exit status.
std::int32_t runCommandLine(int wordCount, const char* const* words);

void showUsage();

// Converts one loose PMS or VSP file into a BMP file in the current directory.
void convertLooseImage(const std::string& path, NameKind kind);

// Hands one found file to the walker or the loose-image converter by its name's kind.
void dispatchFile(const std::string& foundPath, const std::string& foundName, ArchiveMode mode);

} // namespace quorvex
