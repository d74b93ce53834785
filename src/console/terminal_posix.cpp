#include "console/terminal.h"
#include "text/shift_jis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

// POSIX: glibc's iconv converts from CP932 into the character set of the locale.
namespace quorvex {
namespace {

const iconv_t noConverter = reinterpret_cast<iconv_t>(-1);

// Brings a stateful target (ISO-2022-JP, say) back to its initial state, where ASCII is
// ASCII, before an escape is written and at the end of each write.
void returnToInitialState(iconv_t converter, std::string& text) {
  char buffer[16];
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(converter, nullptr, nullptr, &out, &outLeft);
  text.append(buffer, static_cast<std::size_t>(out - buffer));
}

// Converts whole characters; one that has no place in the code page or in the target is
// escaped, and the conversion goes on after it.
void appendCharacters(iconv_t converter, std::string_view characters, std::string& text) {
  // iconv takes `char**` but does not write through it.
  char* in = const_cast<char*>(characters.data());
  std::size_t inLeft = characters.size();
  while (inLeft > 0) {
    char buffer[1024];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    text.append(buffer, static_cast<std::size_t>(out - buffer));
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ: `in` is at the character that could not be converted.
    returnToInitialState(converter, text);
    std::size_t length = shiftJisCharacterLength(static_cast<unsigned char>(*in));
    if (length > inLeft) length = inLeft;
    appendEscapedBytes(text, std::string_view(in, length));
    in += length;
    inLeft -= length;
  }
}

// The next character of `in`, and its code point; false, with nothing taken, when the
// bytes there are no character of the set.
bool takeCodePoint(iconv_t toCodePoints, const char*& in, std::size_t& inLeft,
                   std::uint32_t& codePoint) {
  wchar_t out = 0;
  char* outBytes = reinterpret_cast<char*>(&out);
  std::size_t outLeft = sizeof out;
  // iconv takes `char**` but does not write through it. With room for one code point it
  // converts one character, or says why not.
  char* from = const_cast<char*>(in);
  std::size_t fromLeft = inLeft;
  iconv(toCodePoints, &from, &fromLeft, &outBytes, &outLeft);
  if (from == in) return false;
  // Bytes taken with nothing given are a shift sequence of a stateful set (ISO-2022-JP),
  // part of how the set writes its characters.
  codePoint = outLeft == 0 ? static_cast<std::uint32_t>(out) : 0x20;
  in = from;
  inLeft = fromLeft;
  return true;
}

} // namespace

std::optional<TerminalCharset> openTerminalCharset(const char* charset) {
  const iconv_t converter = iconv_open(charset, "CP932");
  if (converter == noConverter) return std::nullopt;
  const iconv_t toCodePoints = iconv_open("WCHAR_T", charset);
  if (toCodePoints == noConverter) {
    iconv_close(converter);
    return std::nullopt;
  }
  return TerminalCharset{converter, toCodePoints};
}

void closeTerminalCharset(TerminalCharset charset) {
  if (charset.fromShiftJis != noConverter) iconv_close(charset.fromShiftJis);
  if (charset.toCodePoints != noConverter) iconv_close(charset.toCodePoints);
}

void appendFileName(const TerminalCharset& charset, std::string_view name, bool escapeControls,
                    TerminalText& text) {
  const char* in = name.data();
  std::size_t inLeft = name.size();
  iconv(charset.toCodePoints, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    const char* start = in;
    std::uint32_t codePoint = 0;
    if (!takeCodePoint(charset.toCodePoints, in, inLeft, codePoint)) {
      appendEscapedBytes(text, std::string_view(in, 1));
      ++in;
      --inLeft;
      continue;
    }
    const std::string_view character(start, static_cast<std::size_t>(in - start));
    if (escapeControls && isControlCharacter(codePoint)) {
      appendEscapedBytes(text, character);
    } else {
      text.append(character);
    }
  }
}

std::string fileNameBytes(std::string_view name) { return std::string(name); }

void appendTerminalCharacters(const TerminalCharset& charset, std::string_view characters,
                              std::string& text) {
  appendCharacters(charset.fromShiftJis, characters, text);
}

void appendTerminalEscape(const TerminalCharset& charset, std::string_view bytes,
                          std::string& text) {
  returnToInitialState(charset.fromShiftJis, text);
  appendEscapedBytes(text, bytes);
}

void endTerminalChunk(const TerminalCharset& charset, std::string& text) {
  returnToInitialState(charset.fromShiftJis, text);
}

TerminalSetup setUpTerminal(ConsoleRequest request, ConsoleStream stream) {
  TerminalSetup setup;
  const bool terminal =
      isatty(stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
  setup.escapeControls = terminal;
  if (request == ConsoleRequest::ShiftJis) return setup;
  if (!convertsConsole(request, terminal, false)) return setup;
  // Only the character set comes from the environment; numbers and everything else of the
  // output keep the forms of the C locale, as they always had.
  std::string charset = localeCharset();
  if (charset.empty() || !convertsConsole(request, terminal, isShiftJisCharset(charset))) {
    return setup;
  }
  // A character set iconv cannot convert into gets the bytes, as before.
  std::optional<TerminalCharset> opened = openTerminalCharset(charset.c_str());
  if (!opened) return setup;
  // A set that does not keep ASCII as it is (UTF-16, say, which a guess from the locale's
  // name can give) would fill the terminal with zero bytes: such a terminal gets ASCII,
  // with everything else escaped.
  if (!isAsciiCompatible(charset.c_str())) {
    closeTerminalCharset(*opened);
    opened = openTerminalCharset("ANSI_X3.4-1968");
    if (!opened) return setup;
  }
  setup.convert = true;
  setup.charset = *opened;
  return setup;
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void writeTerminal(ConsoleStream stream, const TerminalCharset&, const TerminalText& text) {
  std::fwrite(text.data(), 1, text.size(), stream == ConsoleStream::Output ? stdout : stderr);
}

} // namespace quorvex
