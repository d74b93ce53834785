#include "support/scratch.h"
#include "support/terminal_run.h"

#include "support/pms_encoder.h"

#include <clocale>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The real program on a pseudo-terminal and on a pipe: converted for a person, the bytes
// for a program.
namespace quorvex::testkit {
namespace {

// The texts as a person reads them: the readable forms beside the bytes.
namespace readable {
#define QUORVEX_TEXT(name, bytes, readable) inline constexpr char name[] = readable;
#include "text/texts.def"
#undef QUORVEX_TEXT
} // namespace readable

using Bytes = std::vector<std::uint8_t>;

// Entry names of the listing: as stored, and as a UTF-8 terminal shows them.
struct Name {
  std::string stored;
  std::string shown;
  long size;
};

const std::vector<Name> names = {
    {"\x8A\x47"
     "01.PMS",
     "絵01.PMS", 3},
    {"\x95\x5C\x8E\xA6.VSP", "表示.VSP", 5},
    {"\xB6\xDE\xD2\xDD.PMS", "ｶﾞﾒﾝ.PMS", 7},
    {"CG\x81.PMS", "CG\\x81.PMS", 2},
    {"A\xFD\x85\x40.DAT", "A\\xFD\\x85\\x40.DAT", 1},
};

enum class Form { ShiftJis, Utf8 };

// One run's words and what it prints in each form.
struct Scenario {
  const char* what;
  std::vector<std::string> words;
  std::string shiftJis;
  std::string utf8;
};

std::string utf8Line(const std::string& text) { return text + "\n"; }

std::string utf8Banner() {
  return utf8Line(readable::bannerTitle) + utf8Line(readable::bannerVersion);
}

std::vector<Scenario> scenarios() {
  std::string listingBytes = formatted(texts::archiveHeader, "Listing", "NAMES.ALD") +
                             line(texts::listingColumns) + line(texts::dashedLine);
  std::string listingUtf8 = "Listing of archive : NAMES.ALD\n" +
                            utf8Line(readable::listingColumns) + utf8Line(readable::dashedLine);
  long total = 0;
  for (const Name& name : names) {
    listingBytes += formatted(texts::listedEntry, name.stored.c_str(), name.size);
    // "%-12s" pads the stored bytes, before they are converted.
    char size[16];
    std::snprintf(size, sizeof size, " %8ld\n", name.size);
    listingUtf8 += name.shown + std::string(12 - name.stored.size(), ' ') + size;
    total += name.size;
  }
  const long count = static_cast<long>(names.size());
  listingBytes += line(texts::dashedLine) + formatted(texts::filesCount, count) +
                  formatted(texts::bytesTotal, total);
  char totals[64];
  std::snprintf(totals, sizeof totals, " %9ld files\n %9ld bytes\n", count, total);
  listingUtf8 += utf8Line(readable::dashedLine) + totals;

  return {
      {"banner", {}, banner(), utf8Banner()},
      {"usage",
       {"/H"},
       banner() + usage(),
       utf8Banner() + utf8Line(readable::usageLine1) + utf8Line(readable::usageLine2) +
           utf8Line(readable::usageLine3) + utf8Line(readable::usageLine4) +
           utf8Line(readable::usageLine5)},
      {"Japanese message",
       {"NOTE.TXT"},
       banner() + formatted(texts::notAnArchive, "NOTE.TXT"),
       utf8Banner() + "NOTE.TXTはALDファイルではありません.\n"},
      {"listing of Shift_JIS and damaged names",
       {"/A", "/L", "NAMES.ALD"},
       banner() + listingBytes,
       utf8Banner() + listingUtf8},
  };
}

class TerminalOutput : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The runs under LC_ALL=C.UTF-8 need the locale; Debian's C library has it built in.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "C.UTF-8 is not on this machine";
    std::setlocale(LC_CTYPE, before.c_str());

    std::vector<AldEntry> entries;
    for (const Name& name : names) {
      entries.push_back({name.stored, Bytes(static_cast<std::size_t>(name.size), 0x11)});
    }
    writeFile(at("NAMES.ALD"), makeAld(entries));
    writeFile(at("NOTE.TXT"), Bytes(4, 'x'));
  }
};

TEST_F(TerminalOutput, ConvertedForPeopleBytesForPrograms) {
  struct Setting {
    const char* what;
    ProgramOutput output;
    std::vector<std::string> environment;
    Form form;
  };
  const auto terminal = ProgramOutput::Terminal;
  const auto pipe = ProgramOutput::Pipe;
  const std::vector<Setting> settings = {
      {"UTF-8 terminal", terminal, {"LC_ALL=C.UTF-8"}, Form::Utf8},
      {"UTF-8 terminal by LANG", terminal, {"LANG=C.UTF-8"}, Form::Utf8},
      {"locale named but not built", terminal, {"LC_ALL=ja_JP.UTF-8"}, Form::Utf8},
      {"unknown request is auto", terminal, {"LC_ALL=C.UTF-8", "QUORVEX_CONSOLE=x"}, Form::Utf8},
      {"pipe", pipe, {"LC_ALL=C.UTF-8"}, Form::ShiftJis},
      {"pipe, auto", pipe, {"LC_ALL=C.UTF-8", "QUORVEX_CONSOLE=auto"}, Form::ShiftJis},
      {"pipe, locale", pipe, {"LC_ALL=C.UTF-8", "QUORVEX_CONSOLE=locale"}, Form::Utf8},
      {"terminal, sjis", terminal, {"LC_ALL=C.UTF-8", "QUORVEX_CONSOLE=sjis"}, Form::ShiftJis},
      {"Shift_JIS terminal", terminal, {"LC_ALL=ja_JP.SJIS"}, Form::ShiftJis},
      {"set iconv lacks", terminal, {"LC_ALL=xx_XX.NO-SUCH-SET"}, Form::ShiftJis},
  };
  for (const Scenario& scenario : scenarios()) {
    const int expectedStatus = runProgram(scenario.words, directory).status;
    for (const Setting& setting : settings) {
      const ProgramRun run =
          runProgramOn(setting.output, scenario.words, directory, setting.environment);
      EXPECT_EQ(run.output, setting.form == Form::Utf8 ? scenario.utf8 : scenario.shiftJis)
          << scenario.what << ", " << setting.what;
      EXPECT_EQ(run.status, expectedStatus) << scenario.what << ", " << setting.what;
    }
  }
}

// A terminal whose character set has no Japanese gets every character it lacks escaped.
TEST_F(TerminalOutput, AsciiTerminalGetsEscapes) {
  const ProgramRun run = runProgramOn(ProgramOutput::Terminal, {}, directory, {"LC_ALL=C"});
  EXPECT_EQ(run.output, "ALD -> BMP\\x83\\x74\\x83\\x40\\x83\\x43\\x83\\x8B\\x83\\x52\\x83\\x93"
                        "\\x83\\x6F\\x81\\x5B\\x83\\x5E for AliceSoft (PMS/VSP)\n" +
                            utf8Line(readable::bannerVersion));
}

std::set<std::string> filesIn(const std::string& directory) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    files.insert(entry.path().filename().string());
  return files;
}

std::string warningFor(const std::string& name) {
  return "quorvex: " + name + ": warning: " + texts::nameKeptBytes + "\n";
}

// The files that an extraction writes are named in the locale's character set, and keep
// the stored bytes where the locale is plain ASCII or Shift_JIS, where QUORVEX_NAMES=bytes
// asks for them, and where a name has bytes that are no character (with a warning).
TEST_F(TerminalOutput, ExtractedFilesAreNamedByTheLocale) {
  struct Setting {
    const char* what;
    std::vector<std::string> environment;
    bool converted;
    std::string settingWarning = {}; // what standard error says of the setting first
  };
  const std::vector<Setting> settings = {
      {"C.UTF-8", {"LC_ALL=C.UTF-8"}, true},
      {"C.UTF-8 by LANG", {"LANG=C.UTF-8"}, true},
      {"UTF-8 named but not built", {"LC_ALL=ja_JP.UTF-8"}, true},
      {"C", {"LC_ALL=C"}, false},
      {"POSIX", {"LC_ALL=POSIX"}, false},
      {"no locale at all", {}, false},
      {"Shift_JIS", {"LC_ALL=ja_JP.SJIS"}, false},
      {"bytes asked", {"LC_ALL=C.UTF-8", "QUORVEX_NAMES=bytes"}, false},
      {"bytes asked in capitals", {"LC_ALL=C.UTF-8", "QUORVEX_NAMES=BYTES"}, false},
      {"another value",
       {"LC_ALL=C.UTF-8", "QUORVEX_NAMES=utf8"},
       true,
       "quorvex: QUORVEX_NAMES: warning: \"utf8\" is not auto or bytes; using auto\n"},
  };
  for (const Setting& setting : settings) {
    const std::string work = at(std::string("work-") + std::to_string(&setting - &settings[0]));
    std::filesystem::create_directory(work);
    writeFile(work + "/NAMES.ALD", readFile(at("NAMES.ALD")));
    const ProgramRun run =
        runProgramOn(ProgramOutput::Pipe, {"/E", "/A", "NAMES.ALD"}, work, setting.environment);
    std::set<std::string> expected = {"NAMES.ALD"};
    std::string warnings = setting.settingWarning;
    for (const Name& name : names) {
      const bool hasCharacters = name.shown.find('\\') == std::string::npos;
      expected.insert(setting.converted && hasCharacters ? name.shown : name.stored);
      // Into a pipe the warning names the entry by its bytes, as standard output does.
      if (setting.converted && !hasCharacters) warnings += warningFor(name.stored);
    }
    EXPECT_EQ(filesIn(work), expected) << setting.what;
    EXPECT_EQ(run.errors, warnings) << setting.what;
    for (const Name& name : names) {
      EXPECT_NE(run.output.find(name.stored + " - Extract.\n"), std::string::npos) << setting.what;
    }
  }
}

// On a terminal each piece of a line is shown by where it comes from: the path typed in
// UTF-8 as it is, the entry names converted from Shift_JIS, and after "->" the name the
// file has on disk. A pipe gets the bytes of the typed path and of the stored names.
TEST_F(TerminalOutput, TypedPathsAndNamesOnDiskAreShownAsTheyAre) {
  const std::string archive = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.ALD"; // ゲーム.ALD
  const std::string picture = "\x8A\x47"
                              "01.PMS";
  const Bytes pms = makePmsFile(Bytes{5}, 1, 1, Bytes(768, 0));
  writeFile(at(archive), makeAld({{picture, pms}, {"CG\x81.PMS", pms}}));
  struct Row {
    const char* what;
    ProgramOutput output;
    std::vector<std::string> environment;
    std::string shown;
    std::string errors; // the warning of the name that keeps its bytes, where it is told
  };
  const std::string sizeLine = " : (1x1x8) - Foramt PMS -> ";
  const std::vector<Row> rows = {
      {"UTF-8 terminal",
       ProgramOutput::Terminal,
       {"LC_ALL=C.UTF-8"},
       "Convert of archive : ゲーム.ALD\n" + utf8Line(readable::dashedLine) + "絵01.PMS" +
           sizeLine + "絵01.BMP\nCG\\x81.PMS" + sizeLine + "CG\\x81.BMP\n",
       warningFor("CG\\x81.BMP")},
      {"UTF-8 terminal, names as bytes",
       ProgramOutput::Terminal,
       {"LC_ALL=C.UTF-8", "QUORVEX_NAMES=bytes"},
       "Convert of archive : ゲーム.ALD\n" + utf8Line(readable::dashedLine) + "絵01.PMS" +
           sizeLine + "\\x8AG01.BMP\nCG\\x81.PMS" + sizeLine + "CG\\x81.BMP\n",
       ""},
      {"pipe",
       ProgramOutput::Pipe,
       {"LC_ALL=C.UTF-8"},
       formatted(texts::archiveHeader, "Convert", archive.c_str()) + line(texts::dashedLine) +
           picture + sizeLine + "\x8A\x47" + "01.BMP\nCG\x81.PMS" + sizeLine + "CG\x81.BMP\n",
       warningFor("CG\x81.BMP")},
  };
  for (const Row& row : rows) {
    const ProgramRun run = runProgramOn(row.output, {archive}, directory, row.environment);
    const std::string banner =
        row.output == ProgramOutput::Pipe ? quorvex::testkit::banner() : utf8Banner();
    EXPECT_EQ(run.output,
              banner + row.shown + utf8Line(readable::dashedLine) + "         2 files\n")
        << row.what;
    EXPECT_EQ(run.errors, row.errors) << row.what;
  }
  EXPECT_EQ(filesIn(directory),
            (std::set<std::string>{archive, "NAMES.ALD", "NOTE.TXT", "絵01.BMP", "CG\x81.BMP",
                                   "\x8A\x47"
                                   "01.BMP"}));
}

// Control characters of names never reach a terminal raw, whatever the console does with
// the rest; C1 controls are judged by code point, so a Shift_JIS lead byte of 0x80 to 0x9F
// is no control. Into a pipe the bytes stay exact.
TEST_F(TerminalOutput, ControlCharactersOfNamesAreEscapedOnATerminal) {
  const std::string retitle = "\x1B]0;X\x07.PMS"; // ESC ] 0 ; X BEL: retitles a window
  const std::string kanji = "\x9B\x41.PMS";       // a character whose lead byte is 0x9B
  writeFile(at("CONTROLS.ALD"), makeAld({{retitle, Bytes(2, 1)}, {kanji, Bytes(3, 1)}}));
  for (const char* name : {"x\x1B[31m.TXT", "y\x7F.TXT", "z\xC2\x9B.TXT", "w\xFF.TXT"})
    writeFile(at(name), Bytes(1, 'x'));
  const std::vector<std::string> words = {"/L",     "CONTROLS.ALD", "?\x1B*.TXT",
                                          "y*.TXT", "z*.TXT",       "w*.TXT"};
  // "%-12s" pads the stored bytes: 10 of the first name, 6 of the second.
  const std::string listed = "\\x1B]0;X\\x07.PMS" + std::string(10, ' ') + "2\n" + "妁.PMS" +
                             std::string(14, ' ') + "3\n"; // 0x9B41 is 妁
  const std::string notArchives = "x\\x1B[31m.TXTはALDファイルではありません.\n"
                                  "y\\x7F.TXTはALDファイルではありません.\n"
                                  "z\\xC2\\x9B.TXTはALDファイルではありません.\n"
                                  "w\\xFF.TXTはALDファイルではありません.\n";
  const ProgramRun shown =
      runProgramOn(ProgramOutput::Terminal, words, directory, {"LC_ALL=C.UTF-8"});
  EXPECT_NE(shown.output.find(listed), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find(notArchives), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find('\x1B'), std::string::npos) << shown.output;

  // The bytes, on a terminal too: only the controls are escaped.
  const ProgramRun bytes = runProgramOn(ProgramOutput::Terminal, words, directory,
                                        {"LC_ALL=C.UTF-8", "QUORVEX_CONSOLE=sjis"});
  EXPECT_NE(bytes.output.find("\\x1B]0;X\\x07.PMS" + std::string(10, ' ') + "2\n" + kanji +
                              std::string(14, ' ') + "3\n"),
            std::string::npos)
      << bytes.output;
  EXPECT_EQ(bytes.output.find('\x1B'), std::string::npos) << bytes.output;

  const ProgramRun piped = runProgramOn(ProgramOutput::Pipe, words, directory, {"LC_ALL=C.UTF-8"});
  EXPECT_NE(piped.output.find(formatted(texts::listedEntry, retitle.c_str(), 2L)),
            std::string::npos);
  EXPECT_NE(piped.output.find(formatted(texts::notAnArchive, "x\x1B[31m.TXT")), std::string::npos);
}

// A locale whose character set is not ASCII-compatible (a guess from the name can give
// UTF-16) gets ASCII with escapes, never zero bytes, and keeps the names' bytes.
TEST_F(TerminalOutput, AnIncompatibleCharsetFallsBackToAscii) {
  const ProgramRun run = runProgramOn(ProgramOutput::Terminal, {"/E", "/A", "NAMES.ALD"}, directory,
                                      {"LC_ALL=xx_XX.UTF-16"});
  EXPECT_EQ(run.output.find('\0'), std::string::npos);
  EXPECT_NE(run.output.find("\\x8A\\x4701.PMS - Extract.\n"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(at(names[0].stored)));
}

// A quiet run shows its progress on a standard error that is a terminal, redrawn in place
// and cleared at the end; into a file it writes nothing there, and standard output gets no
// line in either case.
TEST_F(TerminalOutput, QuietRunsShowProgressOnATerminalOnly) {
  std::filesystem::create_directory(at("quiet"));
  writeFile(at("quiet/ONE.ALD"), makeAld({{"A.PMS", Bytes(3, 1)}, {"B.PMS", Bytes(9, 2)}}));
  for (const char* workers : {"QUORVEX_JOBS=1", "QUORVEX_JOBS=16"}) {
    const ProgramRun shown =
        runProgramOn(ProgramOutput::ErrorTerminal, {"--quiet", "ONE.ALD"}, at("quiet"), {workers});
    EXPECT_EQ(shown.output, "") << workers;
    // Two damaged entries: each told on its line, the progress line cleared before it and
    // drawn again after, and cleared for good at the end.
    const std::string first = "quorvex: 1 files, 3 bytes";
    const std::string second = "quorvex: 2 files, 12 bytes";
    const auto cleared = [](const std::string& text) {
      std::string blank(text.size() + 2, ' ');
      blank.front() = '\r';
      blank.back() = '\r';
      return blank;
    };
    EXPECT_EQ(shown.errors, "\r" + first + cleared(first) +
                                "quorvex: ONE.ALD: A.PMS: damaged picture data\n\r" + second +
                                cleared(second) + "quorvex: ONE.ALD: B.PMS: damaged picture data\n")
        << workers;
    EXPECT_EQ(shown.status, 2);
    const ProgramRun piped =
        runProgramOn(ProgramOutput::Pipe, {"--quiet", "ONE.ALD"}, at("quiet"), {workers});
    EXPECT_EQ(piped.output, "");
    EXPECT_EQ(piped.errors, "quorvex: ONE.ALD: A.PMS: damaged picture data\n"
                            "quorvex: ONE.ALD: B.PMS: damaged picture data\n");
  }
}

} // namespace
} // namespace quorvex::testkit
