#include "console/console.h"

#include "console/terminal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace quorvex {
namespace {

// The decision of `setUpConsole`, and a lead byte of the last write whose trail byte has
// not come yet. The console is written from the main thread only.
TerminalSetup terminal;
std::string pendingLead;
bool outputFailing = false;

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

void setUpConsole() {
  terminal = setUpTerminal(parseConsoleRequest(std::getenv("QUORVEX_CONSOLE")));
}

void writeConsole(std::string_view lines) {
  if (!terminal.convert) {
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return;
  }
  TerminalChunk chunk = convertForTerminal(terminal.charset, pendingLead, lines);
  pendingLead = std::move(chunk.pending);
  writeTerminal(terminal.charset, chunk.text);
}

void pushConsole() { std::fflush(stdout); }

void noteFailingStandardOutput() { outputFailing = true; }

bool standardOutputFailed() { return outputFailing; }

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
  std::fflush(stdout);
}

} // namespace quorvex
