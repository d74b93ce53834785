#pragma once

#include "text/disk_names.h"

#include <cstdint>
#include <string>

// The switches of a run. Only the command line changes them, for the words after the
// option; they are handed down to the walker and the converters with each file.
namespace quorvex {

enum class ArchiveMode : std::int32_t { Convert = 0, Extract = 1, Listing = 2 };

struct RunSettings {
  // Listing and Extract handle only PMS and VSP entries.
  bool cgOnly = true;
  // 16-bit PMS images become 24-bit BMP files rather than 16-bit bit-field ones.
  bool widen16 = true;
  // The names of the files made from entries (QUORVEX_NAMES and the locale); set for the
  // whole run.
  NameCharset names;
  // The folder that outputs go to; empty for the current directory.
  std::string outputFolder;
  // Each archive's outputs go to a folder of its base name inside the output folder.
  bool folderPerArchive = false;
};

} // namespace quorvex
