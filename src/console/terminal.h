#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/locale_charset.h"

#ifndef _WIN32
#include <iconv.h>
#endif

// How the console bytes reach a person: left as the Shift_JIS bytes they are, or converted
// to what the terminal shows. The choice is made once, before anything is printed; the
// platform's part is in terminal_posix.cpp and terminal_win32.cpp, the rest in terminal.cpp.
namespace quorvex {

// What QUORVEX_CONSOLE asks for.
enum class ConsoleRequest : std::uint8_t {
  Auto,     // converted on a terminal that does not take Shift_JIS, bytes elsewhere
  ShiftJis, // "sjis": always the bytes
  Locale,   // "locale": always converted, into a pipe or a file too
};

// Unset, empty, "auto" and any unknown value are Auto; case does not count.
ConsoleRequest parseConsoleRequest(const char* value);

// Whether the value is one that parseConsoleRequest knows (unset and empty are).
bool isKnownConsoleRequest(const char* value);

// Whether the text is converted, for a request, an output that is or is not a terminal,
// and a terminal that does or does not take Shift_JIS as it is.
bool convertsConsole(ConsoleRequest request, bool outputIsTerminal, bool terminalTakesShiftJis);

#ifdef _WIN32
// UTF-16, which WriteConsoleW takes whatever the console's code page.
using TerminalText = std::wstring;
struct TerminalCharset {
  // 0 for a console; else the code page of the bytes that go to a pipe or a file.
  unsigned redirectedCodePage = 0;
};
#else
// Bytes of the locale's character set.
using TerminalText = std::string;
struct TerminalCharset {
  iconv_t fromShiftJis = reinterpret_cast<iconv_t>(-1);
  // From the same character set into code points, to find the characters of a name of the
  // file system, and the bytes in it that are none.
  iconv_t toCodePoints = reinterpret_cast<iconv_t>(-1);
};
#endif

// The converter from code page 932 into `charset` (an iconv name; Windows converts to
// UTF-16 and takes no name). Empty when the system cannot convert into it.
std::optional<TerminalCharset> openTerminalCharset(const char* charset);
void closeTerminalCharset(TerminalCharset charset);

struct TerminalChunk {
  TerminalText text;
  std::string pending; // a lead byte held for the next call, or nothing
};

// Converts console bytes, after the byte `pending` held from the call before. Bytes that
// are not Shift_JIS, or name a character the target lacks, come out as `\xHH`; a lead byte
// at the very end comes back in `pending`, since its trail byte may be in the next call.
TerminalChunk convertForTerminal(const TerminalCharset& charset, std::string_view pending,
                                 std::string_view bytes);

// What is left to show of a lead byte held when nothing more comes: its escape.
TerminalText finishForTerminal(const TerminalCharset& charset, std::string_view pending);

// The platform's part of the conversion, which convertForTerminal calls in turn: whole
// characters converted (each one that the target lacks escaped), bytes that name no
// character escaped, and what ends a converted piece (a stateful target's return to its
// initial state).
void appendTerminalCharacters(const TerminalCharset& charset, std::string_view characters,
                              TerminalText& text);
void appendTerminalEscape(const TerminalCharset& charset, std::string_view bytes,
                          TerminalText& text);
void endTerminalChunk(const TerminalCharset& charset, TerminalText& text);

// The code point of a control character: C0, DEL or C1. Such a character of a name is
// shown escaped on a terminal, where it would act instead of showing.
constexpr bool isControlCharacter(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Adds a name of the file system as the terminal shows it: its characters as they are, and
// each byte that is no character of the set and, with `escapeControls`, each control
// character escaped as `\xHH`.
void appendFileName(const TerminalCharset& charset, std::string_view name, bool escapeControls,
                    TerminalText& text);

// A name of the file system as a pipe gets it: its bytes on POSIX; on Windows, whose
// names the program holds as UTF-8, the bytes of the system's ANSI code page, which is
// what the narrow command line has always given.
std::string fileNameBytes(std::string_view name);

// Standard output or standard error.
enum class ConsoleStream : std::uint8_t { Output, Error };

struct TerminalSetup {
  bool convert = false;
  // The stream is a terminal: control characters of names are escaped, whether the text
  // is converted or not.
  bool escapeControls = false;
  TerminalCharset charset;
};

// Reads what the platform says of the stream and the locale, and decides.
TerminalSetup setUpTerminal(ConsoleRequest request, ConsoleStream stream);

// Writes converted text to the stream.
void writeTerminal(ConsoleStream stream, const TerminalCharset& charset, const TerminalText& text);

// Whether standard error is a terminal (a console on Windows), which a person watches.
bool standardErrorIsTerminal();

} // namespace quorvex
