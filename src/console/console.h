#pragma once

#include <string>
#include <string_view>

// The one report channel: standard output, in Shift_JIS bytes as the texts hold them, or
// converted for a terminal that shows another character set (see `setUpConsole`).
// Work that may run ahead of the console (an archive's entries on other threads) gathers
// its lines in a string with `appendLine` and `appendFormatted`; `writeConsole` hands them
// on in the order the run must show them. Nothing else writes to standard output.
namespace quorvex {

// Decides, once and before anything is printed, whether the console bytes are converted:
// on a terminal whose character set is not Shift_JIS they are, into a pipe or a file they
// stay the bytes, and QUORVEX_CONSOLE=sjis or =locale asks for either always. Until it is
// called, the bytes are written as they are.
void setUpConsole();

// Adds the text and a line end.
void appendLine(std::string& lines, const char* text);

// Adds printf-style output with no implied line end; the formats carry their own "\n".
[[gnu::format(printf, 2, 3)]] void appendFormatted(std::string& lines, const char* format, ...);

// Writes finished lines to standard output. A double-byte character may be split across
// two calls: its lead byte waits for the next one.
void writeConsole(std::string_view lines);

// Pushes what has been written so far on to standard output now (a lead byte waiting for
// its trail byte stays waiting), so that the lines of finished work are out before
// anything can end the program.
void pushConsole();

// Marks standard output as failing (it was closed when the program started, say); the
// run goes on and converts every file all the same.
void noteFailingStandardOutput();
bool standardOutputFailed();

// `appendLine` and `appendFormatted` straight to standard output.
void printLine(const char* text);
[[gnu::format(printf, 1, 2)]] void printFormatted(const char* format, ...);

// Pushes what standard output holds to the console (before the process ends, and before
// anything else writes to the same stream). A lead byte still waiting for its trail byte
// is shown escaped first.
void flushConsole();

} // namespace quorvex
