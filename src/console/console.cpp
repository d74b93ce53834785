#include "console/console.h"

#include "console/terminal.h"
#include "text/shift_jis.h"
#include "text/texts.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvex {
namespace {

// The decision of `setUpConsole`, and a lead byte of the last write whose trail byte has
// not come yet. The console is written from the main thread only.
TerminalSetup terminal;
std::string pendingLead;
bool quiet = false;

// The first failure of standard output, noted where it happened, told at the end.
OutputEnd output;

void noteOutputFailure() {
  if (output.failed) return;
  output.failed = true;
  output.readerGone = errno == EPIPE;
  output.reason = std::strerror(errno);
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

// A name with control characters in it (an escape sequence, a line end) could rewrite a
// person's terminal or forge a line: they are shown as \xHH. No Shift_JIS character has
// such a byte in it, so names stay whole.
void appendShown(std::string& errors, std::string_view piece) {
  for (const char byte : piece) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) {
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

void appendFormattedList(std::string& lines, const char* format, std::va_list values) {
  char small[512];
  std::va_list again;
  va_copy(again, values);
  const int length = std::vsnprintf(small, sizeof small, format, values);
  if (length < 0) {
    va_end(again);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(length);
  if (size < sizeof small) {
    lines.append(small, size);
  } else {
    // A name of up to 259 bytes in a format of a few dozen fits the small buffer; this is
    // for whatever does not.
    const std::size_t start = lines.size();
    lines.resize(start + size + 1);
    std::vsnprintf(lines.data() + start, size + 1, format, again);
    lines.resize(start + size);
  }
  va_end(again);
}

} // namespace

void appendLine(std::string& lines, const char* text) {
  lines += text;
  lines += '\n';
}

void appendFormatted(std::string& lines, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  appendFormattedList(lines, format, values);
  va_end(values);
}

void setUpConsole(ConsoleRequest request, bool quietRun) {
  terminal = setUpTerminal(request);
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

void writeConsole(std::string_view lines) {
  if (quiet || lines.empty()) return;
  if (!terminal.convert) {
    if (std::fwrite(lines.data(), 1, lines.size(), stdout) != lines.size()) noteOutputFailure();
    return;
  }
  TerminalChunk chunk = convertForTerminal(terminal.charset, pendingLead, lines);
  pendingLead = std::move(chunk.pending);
  writeTerminal(terminal.charset, chunk.text);
  if (std::ferror(stdout)) noteOutputFailure();
}

void pushConsole() {
  if (std::fflush(stdout) != 0) noteOutputFailure();
}

void noteFailingStandardOutput() {
  errno = EBADF;
  noteOutputFailure();
}

void printLine(const char* text) {
  std::string lines;
  appendLine(lines, text);
  writeConsole(lines);
}

void printFormatted(const char* format, ...) {
  std::string lines;
  std::va_list values;
  va_start(values, format);
  appendFormattedList(lines, format, values);
  va_end(values);
  writeConsole(lines);
}

void flushConsole() {
  if (terminal.convert && !pendingLead.empty()) {
    writeTerminal(terminal.charset, finishForTerminal(terminal.charset, pendingLead));
    pendingLead.clear();
  }
  if (std::fflush(stdout) != 0) noteOutputFailure();
}

OutputEnd finishConsole() {
  flushConsole();
  if (std::ferror(stdout) && !output.failed) {
    errno = EIO;
    noteOutputFailure();
  }
  clearProgress();
  return output;
}

} // namespace quorvex
