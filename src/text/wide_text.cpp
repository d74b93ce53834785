/*
 * Converts between UTF-16 units and the program's byte strings. Going narrow, a surrogate pair is
 * joined into one code point and written as four bytes; going wide, each sequence is decoded,
 * checked and split into units again. A lone surrogate survives both ways as three bytes, but
 * malformed bytes are replaced and do not round-trip.
 */
#include "text/wide_text.h"

#include <cstdint>

namespace quorvex {
namespace {

void appendSequence(std::string& narrow, std::uint32_t codePoint) {
  const auto byte = [&](std::uint32_t value) { narrow += static_cast<char>(value); };
  if (codePoint < 0x80) {
    byte(codePoint);
  } else if (codePoint < 0x800) {
    byte(0xC0 | (codePoint >> 6));
    byte(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    byte(0xE0 | (codePoint >> 12));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  } else {
    byte(0xF0 | (codePoint >> 18));
    byte(0x80 | ((codePoint >> 12) & 0x3F));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  }
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUnits(std::wstring& wide, std::uint32_t codePoint) {
  if (codePoint < 0x10000) {
    wide += static_cast<wchar_t>(codePoint);
    return;
  }
  // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200, give
  // 0xDE00.
  codePoint -= 0x10000;
  wide += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
  wide += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
}

} // namespace

std::string narrowFromWide(std::wstring_view wide) {
  std::string narrow;
  narrow.reserve(wide.size());
  for (std::size_t at = 0; at < wide.size(); ++at) {
    const auto unit = static_cast<std::uint32_t>(wide[at]) & 0xFFFF;
    // A high surrogate at the end, or before a unit that is not a low one, falls through and is
    // written alone.
    if (isHighSurrogate(unit) && at + 1 < wide.size()) {
      const auto next = static_cast<std::uint32_t>(wide[at + 1]) & 0xFFFF;
      if (isLowSurrogate(next)) {
        appendSequence(narrow, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++at;
        continue;
      }
    }
    appendSequence(narrow, unit); // a lone surrogate keeps its own three bytes
  }
  return narrow;
}

std::wstring wideFromNarrow(std::string_view narrow) {
  std::wstring wide;
  wide.reserve(narrow.size());
  std::size_t at = 0;
  while (at < narrow.size()) {
    const auto first = static_cast<unsigned char>(narrow[at]);
    // 0xC0 and 0xC1 could begin only overlong forms and 0xF5 up would pass U+10FFFF, so they get
    // length 0, as stray continuation bytes do.
    std::size_t length = first < 0x80                    ? 1
                         : first >= 0xC2 && first < 0xE0 ? 2
                         : first >= 0xE0 && first < 0xF0 ? 3
                         : first >= 0xF0 && first < 0xF5 ? 4
                                                         : 0;
    std::uint32_t codePoint = length == 1   ? first
                              : length == 2 ? first & 0x1Fu
                              : length == 3 ? first & 0x0Fu
                                            : first & 0x07u;
    // Testing the length first keeps the loop from reading past the end of a cut-off sequence.
    bool whole = length != 0 && at + length <= narrow.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
      const auto next = static_cast<unsigned char>(narrow[at + i]);
      whole = (next & 0xC0) == 0x80;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // Overlong forms and code points past U+10FFFF are no sequence.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes need, and is refused; surrogates
    // pass, so ED A0 80 gives 0xD800 back.
    if (!whole || codePoint < least[length] || codePoint > 0x10FFFF) {
      wide += static_cast<wchar_t>(0xFFFD);
      // Only one byte is skipped, so E3 41 yields U+FFFD and then "A".
      ++at;
      continue;
    }
    appendUnits(wide, codePoint);
    at += length;
  }
  return wide;
}

} // namespace quorvex
