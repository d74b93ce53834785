/*
 * Writes through stdout's one buffer, so plain and formatted text keep their call order.
 */
#include "cli/console.h"

#include <cstdarg>
#include <cstdio>

namespace quorvex {

void printLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
}

void printFormatted(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  // vfprintf leaves `values` indeterminate, so only va_end may follow.
  std::vfprintf(stdout, format, values);
  va_end(values);
}

void flushConsole() { std::fflush(stdout); }

} // namespace quorvex
