#pragma once

#include "text/disk_names.h"

#include <cstdint>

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
};

} // namespace quorvex
