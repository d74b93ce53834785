#include "text/shift_jis.h"

namespace quorvex {
namespace {

// A byte that starts no character of code page 932.
bool isUnassigned(unsigned char byte) { return byte == 0x80 || byte == 0xA0 || byte >= 0xFD; }

} // namespace

std::size_t shiftJisCharacterLength(unsigned char first) {
  return isShiftJisLeadByte(first) ? 2 : 1;
}

ShiftJisSplit splitShiftJis(std::string_view bytes) {
  ShiftJisSplit split;
  std::size_t runStart = 0;
  const auto closeRun = [&](std::size_t end) {
    if (end > runStart) split.runs.push_back({runStart, end - runStart, true});
  };
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (isUnassigned(byte)) {
      closeRun(at);
      split.runs.push_back({at, 1, false});
      runStart = ++at;
      continue;
    }
    if (!isShiftJisLeadByte(byte)) {
      ++at;
      continue;
    }
    if (at + 1 == bytes.size()) {
      closeRun(at);
      split.heldBack = 1;
      return split;
    }
    if (isShiftJisTrailByte(static_cast<unsigned char>(bytes[at + 1]))) {
      at += 2;
      continue;
    }
    // A lead byte before a byte that cannot follow it: only the lead is wrong, and the
    // next byte starts afresh (it is often a line end or the rest of a name).
    closeRun(at);
    split.runs.push_back({at, 1, false});
    runStart = ++at;
  }
  closeRun(at);
  return split;
}

void appendEscapedBytes(std::string& text, std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += "\\x";
    text += digits[value >> 4];
    text += digits[value & 0x0F];
  }
}

} // namespace quorvex
