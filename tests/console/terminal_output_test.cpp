#include "support/scratch.h"
#include "support/terminal_run.h"

#include <clocale>
#include <filesystem>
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

// Only the console is converted: extracted files keep the stored bytes as their names.
TEST_F(TerminalOutput, OutputFileNamesStayTheStoredBytes) {
  const ProgramRun run =
      runProgramOn(ProgramOutput::Terminal, {"/E", "NAMES.ALD"}, directory, {"LC_ALL=C.UTF-8"});
  EXPECT_NE(run.output.find("絵01.PMS - Extract.\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CG\\x81.PMS - Extract.\n"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(at(names[0].stored)));
  EXPECT_TRUE(std::filesystem::exists(at(names[3].stored)));
  EXPECT_FALSE(std::filesystem::exists(at("絵01.PMS")));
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
