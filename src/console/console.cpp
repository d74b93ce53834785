#include "console/console.h"

#include "text/shift_jis.h"
#include "console/terminal.h"

#include <cstdio>
#include <cstdlib>

namespace quorvex {
namespace {

// The decisions of `setUpConsole`. The console is written from the main thread only.
TerminalSetup output;
TerminalSetup errors;
bool outputFailing = false;

void appendText(ConsoleLines& lines, std::string_view text) {
  if (text.empty()) return;
  if (!lines.empty() && lines.back().origin == PieceOrigin::Text) {
    lines.back().bytes += text;
    return;
  }
  lines.push_back({PieceOrigin::Text, std::string(text), {}});
}

// The bytes of a value's piece in a pipe, which is what "%-12s" pads.
std::size_t pipeLength(const ConsolePiece& piece) {
  if (piece.origin != PieceOrigin::FileName) return piece.bytes.size();
  if (!piece.storedBytes.empty()) return piece.storedBytes.size();
  return fileNameBytes(piece.bytes).size();
}

// One conversion of a format: its flags and width, and its letter.
struct Conversion {
  bool leftAligned = false;
  std::size_t width = 0;
  char letter = '\0';
  std::size_t length = 0; // of the whole conversion in the format, "%" included
};

Conversion parseConversion(std::string_view format) {
  Conversion conversion;
  std::size_t at = 1;
  while (at < format.size() && format[at] == '-') {
    conversion.leftAligned = true;
    ++at;
  }
  while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
    conversion.width = conversion.width * 10 + static_cast<std::size_t>(format[at] - '0');
    ++at;
  }
  if (at < format.size() && format[at] == 'l') ++at;
  if (at < format.size()) conversion.letter = format[at++];
  conversion.length = at;
  return conversion;
}

void appendNumber(ConsoleLines& lines, const Conversion& conversion, long value) {
  char text[64];
  std::snprintf(text, sizeof text, conversion.leftAligned ? "%-*ld" : "%*ld",
                static_cast<int>(conversion.width), value);
  appendText(lines, text);
}

void appendPadded(ConsoleLines& lines, const Conversion& conversion, ConsolePiece piece) {
  const std::size_t length = pipeLength(piece);
  const std::string padding(conversion.width > length ? conversion.width - length : 0, ' ');
  if (!conversion.leftAligned) appendText(lines, padding);
  if (piece.origin == PieceOrigin::Text) {
    appendText(lines, piece.bytes);
  } else if (!piece.bytes.empty() || !piece.storedBytes.empty()) {
    lines.push_back(std::move(piece));
  }
  if (conversion.leftAligned) appendText(lines, padding);
}

void appendValue(ConsoleLines& lines, const Conversion& conversion, const ConsoleValue& value) {
  if (const long* number = std::get_if<long>(&value)) {
    appendNumber(lines, conversion, *number);
  } else if (const char* const* text = std::get_if<const char*>(&value)) {
    appendPadded(lines, conversion, {PieceOrigin::Text, *text, {}});
  } else if (const EntryName* entry = std::get_if<EntryName>(&value)) {
    appendPadded(lines, conversion, {PieceOrigin::EntryName, std::string(entry->bytes), {}});
  } else if (const FileName* file = std::get_if<FileName>(&value)) {
    appendPadded(lines, conversion,
                 {PieceOrigin::FileName, std::string(file->name), std::string(file->storedBytes)});
  }
}

// In Shift_JIS the control characters are the single bytes below 0x20 and 0x7F, whose code
// points are the same numbers, and which are never the second byte of a character; 0x80 to
// 0x9F are lead bytes there, never C1 controls.
bool isShiftJisControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The bytes of a name as a stream that is not converted shows them: on a terminal, each
// control byte escaped.
void appendRawName(const TerminalSetup& setup, std::string_view bytes, std::string& out) {
  if (!setup.escapeControls) {
    out += bytes;
    return;
  }
  for (const char byte : bytes) {
    if (isShiftJisControl(static_cast<unsigned char>(byte))) {
      appendEscapedBytes(out, std::string_view(&byte, 1));
    } else {
      out += byte;
    }
  }
}

void appendEscaped(std::string_view bytes, TerminalText& text) {
  std::string escaped;
  appendEscapedBytes(escaped, bytes);
  for (const char c : escaped)
    text += static_cast<TerminalText::value_type>(c);
}

void appendConverted(const TerminalCharset& charset, std::string_view shiftJis,
                     TerminalText& text) {
  TerminalChunk chunk = convertForTerminal(charset, "", shiftJis);
  text += chunk.text;
  text += finishForTerminal(charset, chunk.pending);
}

// An entry name, converted: on a terminal its control bytes escaped, each stretch between
// them converted.
void appendConvertedName(const TerminalSetup& setup, std::string_view bytes, TerminalText& text) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    const bool end = at == bytes.size();
    if (!end &&
        !(setup.escapeControls && isShiftJisControl(static_cast<unsigned char>(bytes[at])))) {
      continue;
    }
    appendConverted(setup.charset, bytes.substr(start, at - start), text);
    if (!end) appendEscaped(bytes.substr(at, 1), text);
    start = at + 1;
  }
}

void writeLines(ConsoleStream stream, const TerminalSetup& setup, const ConsoleLines& lines) {
  if (!setup.convert) {
    std::string bytes;
    for (const ConsolePiece& piece : lines) {
      if (piece.origin == PieceOrigin::Text) {
        bytes += piece.bytes;
      } else if (piece.origin == PieceOrigin::EntryName || !piece.storedBytes.empty()) {
        appendRawName(
            setup, piece.origin == PieceOrigin::EntryName ? piece.bytes : piece.storedBytes, bytes);
      } else {
        appendRawName(setup, fileNameBytes(piece.bytes), bytes);
      }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stream == ConsoleStream::Output ? stdout : stderr);
    return;
  }
  TerminalText text;
  for (const ConsolePiece& piece : lines) {
    switch (piece.origin) {
    case PieceOrigin::Text: appendConverted(setup.charset, piece.bytes, text); break;
    case PieceOrigin::EntryName: appendConvertedName(setup, piece.bytes, text); break;
    case PieceOrigin::FileName:
      appendFileName(setup.charset, piece.bytes, setup.escapeControls, text);
      break;
    }
  }
  writeTerminal(stream, setup.charset, text);
}

} // namespace

void appendLine(ConsoleLines& lines, const char* text) {
  appendText(lines, text);
  appendText(lines, "\n");
}

void appendFormattedValues(ConsoleLines& lines, const char* format,
                           std::initializer_list<ConsoleValue> values) {
  const ConsoleValue* value = values.begin();
  std::string_view rest(format);
  while (!rest.empty()) {
    const std::size_t percent = rest.find('%');
    appendText(lines, rest.substr(0, percent));
    if (percent == std::string_view::npos) return;
    rest.remove_prefix(percent);
    const Conversion conversion = parseConversion(rest);
    rest.remove_prefix(conversion.length);
    if (conversion.letter == '%') {
      appendText(lines, "%");
    } else if (value != values.end()) {
      appendValue(lines, conversion, *value++);
    }
  }
}

std::string consoleBytesOf(const ConsoleLines& lines) {
  std::string bytes;
  for (const ConsolePiece& piece : lines) {
    if (piece.origin != PieceOrigin::FileName) {
      bytes += piece.bytes;
    } else {
      bytes += piece.storedBytes.empty() ? fileNameBytes(piece.bytes) : piece.storedBytes;
    }
  }
  return bytes;
}

void setUpConsole() {
  const ConsoleRequest request = parseConsoleRequest(std::getenv("QUORVEX_CONSOLE"));
  output = setUpTerminal(request, ConsoleStream::Output);
  errors = setUpTerminal(request, ConsoleStream::Error);
}

void writeConsole(const ConsoleLines& lines) { writeLines(ConsoleStream::Output, output, lines); }

void pushConsole() { std::fflush(stdout); }

void noteFailingStandardOutput() { outputFailing = true; }

bool standardOutputFailed() { return outputFailing; }

void printLine(const char* text) {
  ConsoleLines lines;
  appendLine(lines, text);
  writeConsole(lines);
}

void printWarning(const ConsoleValue& name, const char* text) {
  ConsoleLines line;
  appendFormattedValues(line, "quorvex: %s: warning: %s\n", {name, text});
  // What standard output holds goes first, where both streams reach one terminal.
  std::fflush(stdout);
  writeLines(ConsoleStream::Error, errors, line);
  std::fflush(stderr);
}

void flushConsole() { std::fflush(stdout); }

} // namespace quorvex
