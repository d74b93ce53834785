#pragma once

// The one report channel: standard output, in Shift_JIS bytes as the texts hold them.
namespace quorvex {

// Writes the text and a line end.
void printLine(const char* text);

// printf-style output with no implied line end; the formats carry their own "\n".
[[gnu::format(printf, 1, 2)]] void printFormatted(const char* format, ...);

// Pushes what standard output holds to the console (before the process ends, and before
// anything else writes to the same stream).
void flushConsole();

} // namespace quorvex
