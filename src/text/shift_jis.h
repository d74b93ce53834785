#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The byte structure of Shift_JIS (code page 932) text: where its double-byte characters
// start and end, for splitting stored names at their separators and for showing text on a
// terminal that takes another character set. Only the structure lives here; which
// characters a lead and trail byte name is left to the platform's converter.
namespace quorvex {

// The first byte of a double-byte character. 0x80, 0xA0 and 0xFD to 0xFF lead nothing:
// code page 932 leaves them unassigned.
constexpr bool isShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The second byte of a double-byte character. Neither "/" nor ":" nor a line end can be
// one, so a stray lead byte never hides them.
constexpr bool isShiftJisTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// A stretch of console bytes: whole characters to convert, or one byte that starts none
// and is shown escaped.
struct ShiftJisRun {
  std::size_t start = 0;
  std::size_t length = 0;
  bool characters = true;
};

struct ShiftJisSplit {
  std::vector<ShiftJisRun> runs;
  // A lead byte at the very end, whose trail byte may come with the next write; not in
  // any run.
  std::size_t heldBack = 0;
};

ShiftJisSplit splitShiftJis(std::string_view bytes);

// The length of the character that starts with `first` in a stretch of whole characters:
// 2 for a lead byte, else 1.
std::size_t shiftJisCharacterLength(unsigned char first);

// Adds `\xHH` for each byte, the visible form of bytes that name no character.
void appendEscapedBytes(std::string& text, std::string_view bytes);

} // namespace quorvex
