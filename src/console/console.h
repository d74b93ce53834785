#pragma once

#include "console/terminal.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The two report channels. Standard output carries the system's own lines, in Shift_JIS
// bytes as the texts hold them, or converted for a terminal that shows another character
// set (see `setUpConsole`). Standard error tells a person what failed and why, one line a
// failure: "quorvex: NAME: what happened: reason".
// Work that may run ahead of the console (an archive's entries on other threads) gathers
// its lines with `appendLine` and `appendFormatted`; `writeConsole` hands them on in the
// order the run must show them, and a `ConsoleText` adds the failures of standard error;
// `writeConsoleText` hands both on. Nothing else writes to standard output or standard error.
//
// A line is made of pieces that come from different places, and a terminal shows each by
// its origin: the texts and the names stored in an archive are Shift_JIS and are converted;
// the names of the file system (a path the user typed, a name found on disk, the name a
// file was written under) are already the locale's and are shown as they are. Into a pipe
// or a file every piece is the bytes the program has always written.
namespace quorvex {

enum class PieceOrigin : unsigned char {
  Text,      // the program's texts and the numbers in them: Shift_JIS bytes
  EntryName, // a name stored in an archive: Shift_JIS bytes
  FileName,  // a name of the file system, as the file layer holds it
};

struct ConsolePiece {
  PieceOrigin origin = PieceOrigin::Text;
  std::string bytes;
  // FileName only: what a pipe gets instead of the name, when the name was made from an
  // entry's stored name (the bytes that name has always been shown with). Empty otherwise.
  std::string storedBytes;
};

using ConsoleLines = std::vector<ConsolePiece>;

// Values for the "%s" of a text: a name stored in an archive, and a name of the file
// system (with, for a file named after an entry, the entry's stored form of that name).
struct EntryName {
  std::string_view bytes;
};
struct FileName {
  std::string_view name;
  std::string_view storedBytes = {};
};
using ConsoleValue = std::variant<long, const char*, EntryName, FileName>;

// Decides, once and before anything is printed, whether the console bytes are converted:
// on a terminal whose character set is not Shift_JIS they are, into a pipe or a file they
// stay the bytes, and the request (QUORVEX_CONSOLE=sjis or =locale) asks for either always.
// The same is decided for standard error. `quiet` drops every standard output line; a
// standard error that is a terminal then shows a progress line instead. Until it is called,
// the bytes are written as they are.
void setUpConsole(ConsoleRequest request, bool quiet);

// What one piece of the run has to say on both channels, and how many of its standard
// error lines are failures (warnings are not).
struct ConsoleText {
  ConsoleLines lines;
  std::string errors;
  unsigned failures = 0;
};

// "quorvex: PIECE: PIECE: ...\n" on standard error, counted as a failure. Empty pieces
// are left out, so that a failure without a system reason ends with what happened. The
// pieces are bytes; their control characters are shown escaped.
void appendFailure(ConsoleText& text, std::initializer_list<std::string_view> pieces);

// "quorvex: NAME: warning: WHAT\n", which leaves the status alone.
void appendWarning(ConsoleText& text, std::string_view name, std::string_view what);

// Writes the lines to standard output, then the errors to standard error; standard output
// is pushed out first, so that both keep their order where they meet (2>&1).
void writeConsoleText(const ConsoleText& text);

// One more file done, of `bytes` input bytes, for the progress line of a quiet run.
void countProgress(std::uint64_t bytes);

// Adds the text and a line end.
void appendLine(ConsoleLines& lines, const char* text);

// Adds printf-style output with no implied line end; the formats carry their own "\n".
// The conversions are those of the texts: "%s" with a width and "-", "%d" and "%ld" with a
// width. A `const char*` value is a Shift_JIS text; numbers are taken as long.
void appendFormattedValues(ConsoleLines& lines, const char* format,
                           std::initializer_list<ConsoleValue> values);

// The argument forms that `appendFormatted` takes.
inline long valueOfArgument(long value) { return value; }
inline long valueOfArgument(int value) { return value; }
inline const char* valueOfArgument(const char* value) { return value; }
inline EntryName valueOfArgument(EntryName value) { return value; }
inline FileName valueOfArgument(FileName value) { return value; }

template <typename... Values>
void appendFormatted(ConsoleLines& lines, const char* format, const Values&... values) {
  appendFormattedValues(lines, format, {ConsoleValue(valueOfArgument(values))...});
}

// The bytes that the lines are into a pipe or a file.
std::string consoleBytesOf(const ConsoleLines& lines);

// Writes finished lines to standard output.
void writeConsole(const ConsoleLines& lines);

// Pushes what has been written so far on to standard output now, so that the lines of
// finished work are out before anything can end the program.
void pushConsole();

// Marks standard output as failing (it was closed when the program started, say); the
// run goes on and converts every file all the same, and `finishConsole` tells it.
void noteFailingStandardOutput();

// `appendLine` straight to standard output.
void printLine(const char* text);

// One line on standard error: "quorvex: NAME: warning: TEXT". The name is shown as the
// console shows it on a terminal (standard error's own), as its bytes elsewhere.
void printWarning(const ConsoleValue& name, const char* text);

// Pushes what standard output holds to the console (before the process ends, and before
// anything else writes to the same stream).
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
