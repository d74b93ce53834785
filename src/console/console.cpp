#include "console/console.h"

#include <cstdarg>
#include <cstdio>

namespace quorvex {
namespace {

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

void writeConsole(std::string_view lines) { std::fwrite(lines.data(), 1, lines.size(), stdout); }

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

void flushConsole() { std::fflush(stdout); }

} // namespace quorvex
