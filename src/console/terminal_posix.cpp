#include "console/terminal.h"
#include "text/shift_jis.h"

#include <cerrno>
#include <clocale>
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

// The character set named by the locale variables, for a locale that setlocale does not
// know (LANG=ja_JP.UTF-8 on a machine where only C.UTF-8 is built): "ja_JP.UTF-8@x" gives
// "UTF-8". Empty when the name holds none.
std::string charsetOfLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view name(value);
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    return std::string(charset);
  }
  return {};
}

} // namespace

std::optional<TerminalCharset> openTerminalCharset(const char* charset) {
  const iconv_t converter = iconv_open(charset, "CP932");
  if (converter == noConverter) return std::nullopt;
  return TerminalCharset{converter};
}

void closeTerminalCharset(TerminalCharset charset) {
  if (charset.fromShiftJis != noConverter) iconv_close(charset.fromShiftJis);
}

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

TerminalSetup setUpTerminal(ConsoleRequest request) {
  TerminalSetup setup;
  if (request == ConsoleRequest::ShiftJis) return setup;
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  if (!convertsConsole(request, terminal, false)) return setup;
  // Only the character set comes from the environment; numbers and everything else of the
  // output keep the forms of the C locale, as they always had.
  std::string charset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    charset = nl_langinfo(CODESET);
  } else {
    charset = charsetOfLocaleName();
  }
  if (charset.empty() || !convertsConsole(request, terminal, isShiftJisCharset(charset))) {
    return setup;
  }
  // A character set iconv cannot convert into gets the bytes, as before.
  const std::optional<TerminalCharset> opened = openTerminalCharset(charset.c_str());
  if (!opened) return setup;
  setup.convert = true;
  setup.charset = *opened;
  return setup;
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void writeTerminal(const TerminalCharset&, const TerminalText& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace quorvex
