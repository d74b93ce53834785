#pragma once

#include "console/terminal.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The two report channels. Standard output carries the system's own lines, in Shift_JIS
// bytes as the texts hold them, or converted for a terminal that shows another character
// set (see `setUpConsole`). Standard error tells a person what failed and why, one line a
// failure: "quorvex: NAME: what happened: reason".
// Work that may run ahead of the console (an archive's entries on other threads) gathers
// its lines in a string with `appendLine` and `appendFormatted`, or in a `ConsoleText`
// with its failures; `writeConsole` and `writeConsoleText` hand them on in the order the
// run must show them. Nothing else writes to standard output or standard error.
namespace quorvex {

// Decides, once and before anything is printed, whether the console bytes are converted:
// on a terminal whose character set is not Shift_JIS they are, into a pipe or a file they
// stay the bytes, and the request (QUORVEX_CONSOLE=sjis or =locale) asks for either always.
// `quiet` drops every standard output line; a standard error that is a terminal then shows
// a progress line instead. Until it is called, the bytes are written as they are.
void setUpConsole(ConsoleRequest request, bool quiet);

// What one piece of the run has to say on both channels, and how many of its standard
// error lines are failures (warnings are not).
struct ConsoleText {
  std::string lines;
  std::string errors;
  unsigned failures = 0;
};

// "quorvex: PIECE: PIECE: ...\n" on standard error, counted as a failure. Empty pieces
// are left out, so that a failure without a system reason ends with what happened.
void appendFailure(ConsoleText& text, std::initializer_list<std::string_view> pieces);

// "quorvex: NAME: warning: WHAT\n", which leaves the status alone.
void appendWarning(ConsoleText& text, std::string_view name, std::string_view what);

// Writes the lines to standard output, then the errors to standard error; standard output
// is pushed out first, so that both keep their order where they meet (2>&1).
void writeConsoleText(const ConsoleText& text);

// One more file done, of `bytes` input bytes, for the progress line of a quiet run.
void countProgress(std::uint64_t bytes);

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
// run goes on and converts every file all the same, and `finishConsole` tells it.
void noteFailingStandardOutput();

// `appendLine` and `appendFormatted` straight to standard output.
void printLine(const char* text);
[[gnu::format(printf, 1, 2)]] void printFormatted(const char* format, ...);

// Pushes what standard output holds to the console (before the process ends, and before
// anything else writes to the same stream). A lead byte still waiting for its trail byte
// is shown escaped first.
void flushConsole();

// How standard output fared over the whole run.
struct OutputEnd {
  bool failed = false;     // a write did not reach it (a full disk, a closed descriptor)
  bool readerGone = false; // a pipe whose reader has gone, with SIGPIPE ignored
  std::string reason;      // the system's words for the first failure
};

// Flushes standard output, clears the progress line, and tells whether every byte written
// to standard output reached it.
OutputEnd finishConsole();

} // namespace quorvex
