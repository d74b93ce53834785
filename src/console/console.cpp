#include "console/console.h"

#include "console/terminal.h"
#include "text/shift_jis.h"

#include "text/texts.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvex {
namespace {

// The decisions of `setUpConsole`. The console is written from the main thread only.
TerminalSetup outputSetup;
TerminalSetup errorSetup;
bool quiet = false;

// The first failure of standard output, noted where it happened, told at the end.
OutputEnd outputEnd;

void noteOutputFailure() {
  if (outputEnd.failed) return;
  outputEnd.failed = true;
  outputEnd.readerGone = errno == EPIPE;
  outputEnd.reason = std::strerror(errno);
}

// The progress line of a quiet run, on a standard error that is a terminal only: a pipe or
// a log file would only collect its redrawings.
struct Progress {
  bool shown = false; // a terminal takes it
  unsigned long files = 0;
  unsigned long long bytes = 0;
  std::size_t drawnLength = 0;
  std::chrono::steady_clock::time_point drawnAt;
};
Progress progress;

void clearProgress() {
  if (progress.drawnLength == 0) return;
  std::string blank(progress.drawnLength + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  progress.drawnLength = 0;
}

void drawProgress() {
  char text[96];
  const int length =
      std::snprintf(text, sizeof text, texts::progressLine, progress.files, progress.bytes);
  if (length <= 0) return;
  std::string line = "\r";
  line.append(text, static_cast<std::size_t>(length));
  // Spaces over whatever a longer earlier drawing left.
  if (progress.drawnLength > static_cast<std::size_t>(length)) {
    line.append(progress.drawnLength - static_cast<std::size_t>(length), ' ');
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  progress.drawnLength = static_cast<std::size_t>(length);
  progress.drawnAt = std::chrono::steady_clock::now();
}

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

// A name with control characters in it (an escape sequence, a line end) could rewrite a
// person's terminal or forge a line: on standard error they are shown as \xHH wherever it
// goes. No Shift_JIS character has such a byte in it, so names stay whole.
void appendShown(std::string& errors, std::string_view piece) {
  for (const char byte : piece) {
    if (isShiftJisControl(static_cast<unsigned char>(byte))) {
      appendEscapedBytes(errors, std::string_view(&byte, 1));
    } else {
      errors += byte;
    }
  }
}

void appendErrorPieces(std::string& errors, std::initializer_list<std::string_view> pieces) {
  errors += texts::errorProgram;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    errors += ": ";
    appendShown(errors, piece);
  }
  errors += '\n';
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
  FILE* const file = stream == ConsoleStream::Output ? stdout : stderr;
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
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() && file == stdout) {
      noteOutputFailure();
    }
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
  if (file == stdout && std::ferror(stdout)) noteOutputFailure();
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

void setUpConsole(ConsoleRequest request, bool quietRun) {
  outputSetup = setUpTerminal(request, ConsoleStream::Output);
  errorSetup = setUpTerminal(request, ConsoleStream::Error);
  quiet = quietRun;
  progress.shown = quietRun && standardErrorIsTerminal();
}

void appendFailure(ConsoleText& text, std::initializer_list<std::string_view> pieces) {
  appendErrorPieces(text.errors, pieces);
  ++text.failures;
}

void appendWarning(ConsoleText& text, std::string_view name, std::string_view what) {
  appendErrorPieces(text.errors, {name, texts::errorWarning, what});
}

void writeConsoleText(const ConsoleText& text) {
  writeConsole(text.lines);
  if (text.errors.empty()) return;
  if (std::fflush(stdout) != 0) noteOutputFailure();
  clearProgress();
  std::fwrite(text.errors.data(), 1, text.errors.size(), stderr);
}

void countProgress(std::uint64_t bytes) {
  ++progress.files;
  progress.bytes += bytes;
  if (!progress.shown) return;
  // Redrawn a few times a second at most: a terminal is slower than the conversions.
  if (progress.drawnLength != 0 &&
      std::chrono::steady_clock::now() - progress.drawnAt < std::chrono::milliseconds(100)) {
    return;
  }
  drawProgress();
}

void writeConsole(const ConsoleLines& lines) {
  if (quiet || lines.empty()) return;
  writeLines(ConsoleStream::Output, outputSetup, lines);
}

void pushConsole() {
  if (std::fflush(stdout) != 0) noteOutputFailure();
}

void noteFailingStandardOutput() {
  errno = EBADF;
  noteOutputFailure();
}

void printLine(const char* text) {
  ConsoleLines lines;
  appendLine(lines, text);
  writeConsole(lines);
}

void printWarning(const ConsoleValue& name, const char* text) {
  // The form of `appendWarning`, with the name shown as standard error's terminal shows it.
  ConsoleLines line;
  appendFormattedValues(line, "%s: %s: %s: %s\n",
                        {texts::errorProgram, name, texts::errorWarning, text});
  // What standard output holds goes first, where both streams reach one terminal.
  pushConsole();
  clearProgress();
  writeLines(ConsoleStream::Error, errorSetup, line);
  std::fflush(stderr);
}

void flushConsole() {
  if (std::fflush(stdout) != 0) noteOutputFailure();
}

OutputEnd finishConsole() {
  flushConsole();
  if (std::ferror(stdout) && !outputEnd.failed) {
    errno = EIO;
    noteOutputFailure();
  }
  clearProgress();
  return outputEnd;
}

} // namespace quorvex
