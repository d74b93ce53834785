#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// File names: classification by extension, the path splitter, and the name scans that
// decide where output goes.
namespace quorvex {

// The name buffers of the formats hold 259 bytes and a terminating zero.
inline constexpr std::size_t nameBufferSize = 260;
inline constexpr std::size_t longestName = nameBufferSize - 1;

enum class NameKind : std::int32_t { Archive = 0, Pms = 1, Vsp = 2, Other = -1 };

// Path components for `splitPath`, as a bit mask.
enum PathPart : unsigned {
  Drive = 1,
  Directory = 2,
  Name = 4,
  Extension = 8,
};

// The selected components of the path, in path order. Drive: a letter and ":" at the
// start. Directory: up to and including the last backslash. Name: up to the first ".".
// Extension: from that "." to the end. Only the backslash separates directories.
std::string splitPath(std::string_view path, unsigned mask);

// Drive, directory and name of the path followed by the new extension.
void replaceExtension(std::string& name, std::string_view newExtension);

// Archive, Pms or Vsp by the whole extension, without regard to ASCII case.
NameKind classifyName(std::string_view name);

// The part of an entry's stored name after its last backslash, slash or colon, stepping
// over Shift_JIS double-byte characters, so that output lands in the current directory.
std::string_view outputNameOf(std::string_view storedName);

// The directory part of a command-line path, up to and including its last separator;
// empty when it has none.
std::string_view directoryPrefixOf(std::string_view path);

// The part of a command-line path after its directory part.
std::string_view baseNameOf(std::string_view path);

} // namespace quorvex
