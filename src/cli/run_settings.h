#pragma once

#include <cstdint>

// The process-wide switches. Only the command line sets them; the archive walker reads
// `cgOnly` and the PMS converter reads `widen16`.
namespace quorvex {

enum class ArchiveMode : std::int32_t { Convert = 0, Extract = 1, Listing = 2 };

struct RunSettings {
  // Listing and Extract handle only PMS and VSP entries.
  bool cgOnly = true;
  // 16-bit PMS images become 24-bit BMP files rather than 16-bit bit-field ones.
  bool widen16 = true;
};

inline RunSettings runSettings;

} // namespace quorvex
