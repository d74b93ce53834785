/*
 * Checks the two layers behind console output without running the program: the conversion of
 * Shift_JIS bytes into a terminal's character set, and the decision whether to convert at all. The
 * conversion tests open a charset, pass it with the held bytes to each conversion, and close it
 * themselves. A chunk's pending bytes go into the next call, and a finishing call turns what is
 * left into escapes. The decision tests are plain tables over an environment value, a charset name
 * and the kind of output, and need no open charset.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace {

// The conversion into UTF-8 on POSIX, into UTF-16 on Windows; the expected texts are
// written in UTF-8 and, on Windows, widened by the system's UTF-8 decoder.
TerminalCharset utf8Target() {
  const std::optional<TerminalCharset> charset = openTerminalCharset("UTF-8");
  EXPECT_TRUE(charset.has_value());
  // EXPECT_TRUE does not stop the test, so a failed open falls back to a default charset instead
  // of throwing from value(). The caller closes what it gets.
  return charset.value_or(TerminalCharset{});
}

TerminalText expectedText(const std::string& utf8) {
#ifdef _WIN32
  // MultiByteToWideChar reports an error for a length of zero, so empty text is answered before
  // the call.
  if (utf8.empty()) return {};
  // The first call, without a buffer, only measures. As the length is passed explicitly, no
  // terminating zero is counted.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
#else
  return utf8;
#endif
}

struct Case {
  const char* what;
  std::string shiftJis;
  std::string utf8;
};

TEST(TerminalText, ConvertsShiftJisAndEscapesWhatIsNone) {
  // No row ends in an unpaired lead byte, since pending must be empty after each. Pairing runs
  // from the left: 81 81 40 is the pair 81 81 and then "@", not a stray 81 before 81 40. In
  // "CG\x81.PMS" the dot (0x2E) is below the trail range, so only 0x81 is escaped and the dot
  // survives. An unassigned pair such as 85 40 is escaped as two bytes, and the pair after it
  // still converts.
  const std::vector<Case> cases = {
      {"ASCII and line ends", "CG01.PMS -> CG01.BMP\n", "CG01.PMS -> CG01.BMP\n"},
      {"double-byte",
       "\x8A\x47"
       "01.PMS",
       "絵01.PMS"},
      {"trail byte 0x5C is no backslash", "\x95\x5C\x8E\xA6.PMS", "表示.PMS"},
      {"half-width katakana", "\xB6\xDE\xD2\xDD", "ｶﾞﾒﾝ"},
      {"a lead byte's value as trail byte", "\x83\x83", "ャ"},
      {"pairs from the left", "\x81\x81\x40", "＝@"},
      {"unassigned single bytes",
       "A\x80"
       "B\xA0"
       "C\xFD\xFE\xFF",
       "A\\x80B\\xA0C\\xFD\\xFE\\xFF"},
      {"lead byte before a non-trail", "CG\x81.PMS", "CG\\x81.PMS"},
      {"lead byte before a line end", "X\x83\nY", "X\\x83\nY"},
      {"a pair the code page leaves empty", "A\x85\x40\x8A\x47", "A\\x85\\x40絵"},
      {"the banner",
       "ALD -> BMP\x83t\x83@\x83"
       "C\x83\x8B\x83R\x83\x93\x83o\x81[\x83^ for",
       "ALD -> BMPファイルコンバータ for"},
      {"nothing", "", ""},
  };
  const TerminalCharset charset = utf8Target();
  for (const Case& c : cases) {
    const TerminalChunk chunk = convertForTerminal(charset, "", c.shiftJis);
    EXPECT_EQ(chunk.text, expectedText(c.utf8)) << c.what;
    EXPECT_EQ(chunk.pending, "") << c.what;
  }
  closeTerminalCharset(charset);
}

// A double-byte character split across two writes comes out whole with the second; a lead
// byte that nothing completes comes out escaped.
TEST(TerminalText, CarriesATrailingLeadByteToTheNextWrite) {
  struct Write {
    std::string shiftJis;
    std::string utf8;
    std::string pending;
  };
  struct Sequence {
    const char* what;
    std::vector<Write> writes;
    std::string finish; // the escape of what is pending after the last write
  };
  // Whether a last byte is held depends on the pairing before it, not on its value: 83 83 is
  // complete and holds nothing, while 83 83 83 gives one character and holds the third byte, which
  // the finish escapes as \x83.
  const std::vector<Sequence> sequences = {
      {"split character", {{"AB\x8A", "AB", "\x8A"}, {"\x47\n", "絵\n", ""}}, ""},
      {"lead byte, then a line end", {{"\x8A", "", "\x8A"}, {"\n", "\\x8A\n", ""}}, ""},
      {"lead byte as trail of the held one", {{"X\x83", "X", "\x83"}, {"\x83", "ャ", ""}}, ""},
      {"a trail byte is not held",
       {{"\x83\x83", "ャ", ""}, {"\x83\x83\x83", "ャ", "\x83"}},
       "\\x83"},
      {"held until the end", {{"\x83t\x83", "フ", "\x83"}}, "\\x83"},
      {"nothing held", {{"OK\n", "OK\n", ""}}, ""},
  };
  const TerminalCharset charset = utf8Target();
  for (const Sequence& sequence : sequences) {
    std::string pending;
    for (const Write& write : sequence.writes) {
      const TerminalChunk chunk = convertForTerminal(charset, pending, write.shiftJis);
      EXPECT_EQ(chunk.text, expectedText(write.utf8)) << sequence.what;
      EXPECT_EQ(chunk.pending, write.pending) << sequence.what;
      // The converter's own pending bytes are carried on, not the expected ones, so the sequence
      // runs as a real caller's would.
      pending = chunk.pending;
    }
    EXPECT_EQ(finishForTerminal(charset, pending), expectedText(sequence.finish)) << sequence.what;
  }
  closeTerminalCharset(charset);
}

#ifndef _WIN32
// Other locale character sets: what a set lacks is escaped as an invalid byte is, and a
// stateful set is back in its ASCII state before each escape and at the end of a write.
TEST(TerminalText, OtherCharacterSets) {
  struct Target {
    const char* charset;
    std::string shiftJis;
    std::string expected;
  };
  // In ISO-2022-JP, ESC $ B enters the two-byte set and ESC ( B returns to ASCII. The character 8A
  // 47 is 33 28 there, printed as "3(", and B3 A8 in EUC-JP, the same bytes with the high bit set.
  // Without the return before \x80, the escape's ASCII letters would be read as two-byte
  // characters.
  const std::vector<Target> targets = {
      {"ANSI_X3.4-1968",
       "A\x8A\x47"
       "B\xB6\n",
       "A\\x8A\\x47B\\xB6\n"},
      {"EUC-JP", "\x8A\x47\x80", "\xB3\xA8\\x80"},
      {"ISO-2022-JP", "\x8A\x47\x80\x8A\x47", "\x1B$B3(\x1B(B\\x80\x1B$B3(\x1B(B"},
  };
  for (const Target& target : targets) {
    const std::optional<TerminalCharset> charset = openTerminalCharset(target.charset);
    // An assertion that ends the test, because the optional is dereferenced next.
    ASSERT_TRUE(charset.has_value()) << target.charset;
    EXPECT_EQ(convertForTerminal(*charset, "", target.shiftJis).text, target.expected)
        << target.charset;
    closeTerminalCharset(*charset);
  }
  EXPECT_FALSE(openTerminalCharset("NO-SUCH-CHARSET").has_value());
}
#endif

TEST(ConsoleDecision, RequestsFromTheEnvironment) {
  struct Value {
    const char* value;
    ConsoleRequest request;
  };
  // Words match whole and in either case: "sjis2" and "loc" are a longer and a shorter near miss,
  // and both fall back to Auto, as do an unset and an empty value.
  const std::vector<Value> values = {
      {nullptr, ConsoleRequest::Auto},    {"", ConsoleRequest::Auto},
      {"auto", ConsoleRequest::Auto},     {"sjis", ConsoleRequest::ShiftJis},
      {"SJIS", ConsoleRequest::ShiftJis}, {"locale", ConsoleRequest::Locale},
      {"Locale", ConsoleRequest::Locale}, {"utf8", ConsoleRequest::Auto},
      {"sjis2", ConsoleRequest::Auto},    {"loc", ConsoleRequest::Auto},
  };
  for (const Value& v : values) {
    EXPECT_EQ(parseConsoleRequest(v.value), v.request) << (v.value ? v.value : "(unset)");
  }
}

TEST(ConsoleDecision, ShiftJisCharsetNames) {
  for (const char* name : {"SHIFT_JIS", "Shift_JIS", "SJIS", "sjis", "CP932", "WINDOWS-31J",
                           "MS_KANJI", "SHIFT-JIS"}) {
    EXPECT_TRUE(isShiftJisCharset(name)) << name;
  }
  // "CP9320" guards against accepting a name merely because it starts with CP932.
  for (const char* name : {"UTF-8", "ANSI_X3.4-1968", "EUC-JP", "ISO-2022-JP", "", "CP9320"}) {
    EXPECT_FALSE(isShiftJisCharset(name)) << name;
  }
}

TEST(ConsoleDecision, WhenTheTextIsConverted) {
  struct Row {
    ConsoleRequest request;
    bool terminal;
    bool takesShiftJis;
    bool converted;
  };
  using R = ConsoleRequest;
  // All twelve combinations of three requests and two flags. A charset that takes Shift_JIS is
  // never converted to, whatever the request. Otherwise Locale converts on any output, Auto only
  // on a terminal, and ShiftJis not at all.
  const std::vector<Row> rows = {
      {R::Auto, true, false, true},       {R::Auto, true, true, false},
      {R::Auto, false, false, false},     {R::Auto, false, true, false},
      {R::ShiftJis, true, false, false},  {R::ShiftJis, true, true, false},
      {R::ShiftJis, false, false, false}, {R::ShiftJis, false, true, false},
      {R::Locale, true, false, true},     {R::Locale, true, true, false},
      {R::Locale, false, false, true},    {R::Locale, false, true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(convertsConsole(row.request, row.terminal, row.takesShiftJis), row.converted)
        << static_cast<int>(row.request) << " terminal " << row.terminal << " sjis "
        << row.takesShiftJis;
  }
}

} // namespace
} // namespace quorvex
