#include "console/terminal.h"
#include "text/shift_jis.h"
#include "text/wide_text.h"

#include <windows.h>

#include <climits>
#include <cstdio>

// Windows: the text goes from code page 932 to UTF-16, and a console takes it with
// WriteConsoleW whatever its own code page, which is never changed.
namespace quorvex {
namespace {

constexpr UINT shiftJisCodePage = 932;

// Appends the UTF-16 form of whole characters; false, with nothing appended, when one of
// them has no place in the code page.
bool appendWide(std::string_view characters, std::wstring& text) {
  if (characters.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int inLength = static_cast<int>(characters.size());
  const int length = MultiByteToWideChar(shiftJisCodePage, MB_ERR_INVALID_CHARS, characters.data(),
                                         inLength, nullptr, 0);
  if (length <= 0) return false;
  const std::size_t start = text.size();
  text.resize(start + static_cast<std::size_t>(length));
  MultiByteToWideChar(shiftJisCodePage, MB_ERR_INVALID_CHARS, characters.data(), inLength,
                      text.data() + start, length);
  return true;
}

void appendEscapedWide(std::string_view bytes, std::wstring& text) {
  std::string escaped;
  appendEscapedBytes(escaped, bytes);
  for (const char c : escaped)
    text += static_cast<wchar_t>(c);
}

// Whole characters, at once when all of them convert; else one by one, escaping those
// that do not.
void appendCharacters(std::string_view characters, std::wstring& text) {
  if (appendWide(characters, text)) return;
  std::size_t at = 0;
  while (at < characters.size()) {
    std::size_t length = shiftJisCharacterLength(static_cast<unsigned char>(characters[at]));
    if (length > characters.size() - at) length = characters.size() - at;
    const std::string_view character = characters.substr(at, length);
    if (!appendWide(character, text)) appendEscapedWide(character, text);
    at += length;
  }
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

} // namespace

std::optional<TerminalCharset> openTerminalCharset(const char*) { return TerminalCharset{}; }

void closeTerminalCharset(TerminalCharset) {}

void appendTerminalCharacters(const TerminalCharset&, std::string_view characters,
                              std::wstring& text) {
  appendCharacters(characters, text);
}

void appendTerminalEscape(const TerminalCharset&, std::string_view bytes, std::wstring& text) {
  appendEscapedWide(bytes, text);
}

void endTerminalChunk(const TerminalCharset&, std::wstring&) {}

void appendFileName(const TerminalCharset&, std::string_view name, bool escapeControls,
                    TerminalText& text) {
  // The program's names are UTF-8 made from UTF-16: every character is one, and only the
  // controls are escaped (by their UTF-8 bytes, which say which character it was).
  const std::wstring wide = wideFromNarrow(name);
  for (std::size_t at = 0; at < wide.size(); ++at) {
    const auto unit = static_cast<std::uint32_t>(wide[at]);
    if (escapeControls && isControlCharacter(unit)) {
      appendEscapedWide(narrowFromWide(wide.substr(at, 1)), text);
    } else {
      text += wide[at];
    }
  }
}

std::string fileNameBytes(std::string_view name) {
  const std::wstring wide = wideFromNarrow(name);
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int inLength = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), inLength, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

TerminalSetup setUpTerminal(ConsoleRequest request, ConsoleStream stream) {
  TerminalSetup setup;
  const bool console = isConsole(
      GetStdHandle(stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
  setup.escapeControls = console;
  if (request == ConsoleRequest::ShiftJis) return setup;
  if (console) {
    setup.convert = true;
    return setup;
  }
  // Redirected output is converted only on request, into the code page that the console
  // of the program (or else the system) takes for bytes.
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetACP();
  if (!convertsConsole(request, false, codePage == shiftJisCodePage)) return setup;
  setup.convert = true;
  setup.charset.redirectedCodePage = codePage;
  return setup;
}

bool standardErrorIsTerminal() { return isConsole(GetStdHandle(STD_ERROR_HANDLE)); }

void writeTerminal(ConsoleStream stream, const TerminalCharset& charset, const TerminalText& text) {
  FILE* const file = stream == ConsoleStream::Output ? stdout : stderr;
  if (charset.redirectedCodePage == 0) {
    // The console gets the line ends that the C runtime's text mode gives redirected
    // output: CR LF.
    std::wstring lines;
    lines.reserve(text.size() + text.size() / 16);
    for (const wchar_t c : text) {
      if (c == L'\n') lines += L'\r';
      lines += c;
    }
    const HANDLE console =
        GetStdHandle(stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    std::size_t at = 0;
    while (at < lines.size()) {
      // Small pieces: older consoles refuse a single large write.
      const DWORD piece = static_cast<DWORD>(lines.size() - at < 8192 ? lines.size() - at : 8192);
      DWORD written = 0;
      if (!WriteConsoleW(console, lines.data() + at, piece, &written, nullptr) || written == 0) {
        return;
      }
      at += written;
    }
    return;
  }
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return;
  const int inLength = static_cast<int>(text.size());
  const UINT codePage = charset.redirectedCodePage;
  const int length =
      WideCharToMultiByte(codePage, 0, text.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), inLength, bytes.data(), length, nullptr, nullptr);
  // Through the C runtime, whose text mode turns "\n" into CR LF as for all redirected output.
  std::fwrite(bytes.data(), 1, bytes.size(), file);
}

} // namespace quorvex
