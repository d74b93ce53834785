/*
 * Decides whether console bytes are converted, and converts them chunk by chunk. Each chunk is
 * split into runs of characters and of other bytes, which the platform's functions append in order
 * to one text. The caller passes `pending` from one chunk into the next, and the last one to
 * `finishForTerminal`.
 */
#include "console/terminal.h"

#include "text/locale_charset.h"
#include "text/shift_jis.h"

namespace quorvex {

ConsoleRequest parseConsoleRequest(const char* value) {
  if (value == nullptr) return ConsoleRequest::Auto;
  const std::string name = squeezedName(value);
  if (name == "SJIS") return ConsoleRequest::ShiftJis;
  if (name == "LOCALE") return ConsoleRequest::Locale;
  return ConsoleRequest::Auto;
}

bool isKnownConsoleRequest(const char* value) {
  if (value == nullptr) return true;
  const std::string name = squeezedName(value);
  return name.empty() || name == "AUTO" || name == "SJIS" || name == "LOCALE";
}

bool convertsConsole(ConsoleRequest request, bool outputIsTerminal, bool terminalTakesShiftJis) {
  switch (request) {
  case ConsoleRequest::ShiftJis: return false;
  case ConsoleRequest::Locale: return !terminalTakesShiftJis;
  case ConsoleRequest::Auto: return outputIsTerminal && !terminalTakesShiftJis;
  }
  return false;
}

TerminalChunk convertForTerminal(const TerminalCharset& charset, std::string_view pending,
                                 std::string_view bytes) {
  // Declared outside the branch because `bytes` may view it until the function returns.
  std::string joined;
  // A held 0x83 followed by 0x41 is split as one character, not as an escape and an A.
  if (!pending.empty()) {
    joined.reserve(pending.size() + bytes.size());
    joined.append(pending).append(bytes);
    bytes = joined;
  }
  TerminalChunk chunk;
  const ShiftJisSplit split = splitShiftJis(bytes);
  for (const ShiftJisRun& run : split.runs) {
    const std::string_view piece = bytes.substr(run.start, run.length);
    if (run.characters) {
      appendTerminalCharacters(charset, piece, chunk.text);
    } else {
      appendTerminalEscape(charset, piece, chunk.text);
    }
  }
  endTerminalChunk(charset, chunk.text);
  // With nothing held back the offset equals the size, where substr gives an empty string.
  chunk.pending = std::string(bytes.substr(bytes.size() - split.heldBack));
  return chunk;
}

TerminalText finishForTerminal(const TerminalCharset& charset, std::string_view pending) {
  TerminalText text;
  appendTerminalEscape(charset, pending, text);
  return text;
}

} // namespace quorvex
