#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the program's console output and exit status look like from a test on this
// platform. The texts are the same Shift_JIS bytes everywhere; a Windows console program
// ends its lines with CR LF (the C runtime's text mode on standard output does that), and
// its exit status is the whole 32-bit value, where POSIX keeps only the low byte.
namespace quorvex::testing {

// The bytes the program writes for `text`, whose lines end in "\n".
inline std::string consoleBytes(std::string_view text) {
#ifdef _WIN32
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char byte : text) {
    if (byte == '\n') {
      bytes += '\r';
    }
    bytes += byte;
  }
  return bytes;
#else
  return std::string(text);
#endif
}

// The status a test sees when the program returns `status` from main.
inline int statusSeen(std::int32_t status) {
#ifdef _WIN32
  return status;
#else
  return static_cast<int>(static_cast<std::uint32_t>(status) & 0xFFu);
#endif
}

} // namespace quorvex::testing
