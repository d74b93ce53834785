// Whatever an archive's stored names say, extracted and converted files land in the
// current directory, under a name without a directory part, and nothing outside it is
// created or replaced. The program runs in scratch/outer/work, with files beside it that a
// climbing name would replace and directories below it that a name with a directory part
// would reach. The names are those of a POSIX file system, where a backslash is an
// ordinary byte of a file name and only the slash separates.

#ifndef _WIN32

#include "support/scratch.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quorvex::testkit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A 1 x 1 8-bit PMS file: the 40-byte header, the palette at 40, the one-byte stream at 808.
Bytes tinyPms() {
  Bytes file(40 + 768 + 1, 0);
  file[0] = 'P';
  file[1] = 'M';
  file[2] = 1;
  file[6] = 8;
  file[24] = 1;         // width
  file[28] = 1;         // height
  file[32] = 808 % 256; // stream offset
  file[33] = 808 / 256;
  file[36] = 40; // palette offset
  file[808] = 0x05;
  return file;
}

struct HostileName {
  const char* stored;
  const char* extracted; // the file that Extract writes, or nullptr when it cannot write one
  const char* converted; // the file that Convert writes, or nullptr when it is no image
};

// The kind of an entry goes by its stored name, in which only the backslash separates
// directories: the extension of ../x1.PMS is ../x1.PMS, so it is no image.

const HostileName hostileNames[] = {
    {"..", nullptr, nullptr},
    {".", nullptr, nullptr},
    {"a/", nullptr, nullptr},
    {"x0.PMS/", nullptr, nullptr},
    {"../x1.PMS", "x1.PMS", nullptr},
    {"..\\x2.PMS", "x2.PMS", "x2.BMP"},
    {"C:\\x3.PMS", "x3.PMS", "x3.BMP"},
    {"sub/../../x4.PMS", "x4.PMS", nullptr},
    {"/x5.PMS", "x5.PMS", "x5.BMP"},
    {"\\x6.PMS", "x6.PMS", "x6.BMP"},
    {"C:x7.PMS", "x7.PMS", "x7.BMP"},
    {"..\\..\\x8.PMS", "x8.PMS", "x8.BMP"},
    {"sub\\x9.PMS", "x9.PMS", "x9.BMP"},
    // A lead byte before a slash does not hide it.
    {"\x81/x10.PMS", "x10.PMS", "x10.BMP"},
    {"\x81/../x11.PMS", "x11.PMS", nullptr},
    // 0x95 0x5C is one character, 表: the name has no directory part.
    {"\x95\\x12.PMS", "\xE8\xA1\xA8x12.PMS", "\xE8\xA1\xA8x12.BMP"},
    {"GAME.ALD", nullptr, nullptr}, // the archive being read is not replaced
};

const char* const trapDirectories[] = {"sub", "\x81", "a"};
const char* const filesAbove[] = {"x1.PMS", "x2.PMS", "x2.BMP", "x4.PMS"};

std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

class OutputNames : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    outer = fs::path(directory) / "outer";
    work = outer / "work";
    fs::create_directories(work);
    for (const char* trap : trapDirectories)
      fs::create_directory(work / trap);
    for (const char* name : filesAbove)
      writeFile((outer / name).string(), sentinel);
    std::vector<AldEntry> entries;
    for (const HostileName& name : hostileNames)
      entries.push_back({name.stored, tinyPms()});
    archive = makeAld(entries);
    writeFile((work / "GAME.ALD").string(), archive);
  }

  // Everything outside the working directory is as it was, and the working directory
  // holds the archive, the trap directories (empty) and exactly the expected files.
  void expectOnly(const std::set<std::string>& expectedFiles) {
    EXPECT_EQ(namesIn(directory), std::set<std::string>{"outer"});
    std::set<std::string> besideWork(std::begin(filesAbove), std::end(filesAbove));
    besideWork.insert("work");
    EXPECT_EQ(namesIn(outer), besideWork);
    for (const char* name : filesAbove)
      EXPECT_EQ(readFile((outer / name).string()), sentinel) << name;
    for (const char* trap : trapDirectories)
      EXPECT_TRUE(namesIn(work / trap).empty()) << trap;
    std::set<std::string> expected = expectedFiles;
    expected.insert("GAME.ALD");
    expected.insert(std::begin(trapDirectories), std::end(trapDirectories));
    EXPECT_EQ(namesIn(work), expected);
    EXPECT_EQ(readFile((work / "GAME.ALD").string()), archive);
  }

  fs::path outer, work;
  Bytes archive;
  const Bytes sentinel = Bytes{'k', 'e', 'e', 'p'};
};

TEST_F(OutputNames, ExtractWritesOnlyBareNamesInTheCurrentDirectory) {
  const ProgramRun result = runProgram({"/E", "/A", "GAME.ALD"}, work.string());
  EXPECT_EQ(result.status, 2);
  std::set<std::string> expected;
  for (const HostileName& name : hostileNames) {
    if (name.extracted == nullptr) continue;
    expected.insert(name.extracted);
    EXPECT_EQ(readFile((work / name.extracted).string()), tinyPms()) << name.stored;
  }
  expectOnly(expected);
  // Each name that could not be written says so; none stops the walk.
  std::size_t failures = 0;
  for (std::size_t at = result.output.find(texts::createFailed); at != std::string::npos;
       at = result.output.find(texts::createFailed, at + 1))
    ++failures;
  EXPECT_EQ(failures, 5u);
  // And tells why on standard error, one line each.
  std::size_t reasons = 0;
  for (std::size_t at = result.errors.find("quorvex: "); at != std::string::npos;
       at = result.errors.find("quorvex: ", at + 1))
    ++reasons;
  EXPECT_EQ(reasons, 5u) << result.errors;
}

TEST_F(OutputNames, ConvertWritesOnlyBareNamesInTheCurrentDirectory) {
  const ProgramRun result = runProgram({"GAME.ALD"}, work.string());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  std::set<std::string> expected;
  for (const HostileName& name : hostileNames) {
    if (name.converted != nullptr) expected.insert(name.converted);
  }
  expectOnly(expected);
}

} // namespace
} // namespace quorvex::testkit

#endif
