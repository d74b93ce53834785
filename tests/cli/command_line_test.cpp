#include "files/file_layer.h"
#include "support/scratch.h"

#include <filesystem>

namespace quorvex::testkit {
namespace {

using quorvex::closeFile;
using quorvex::createForWrite;
using quorvex::FileHandle;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class CommandLine : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    writeFile(at("GAME.ALD"), makeAld({{"A.PMS", Bytes(3, 1)}, {"S.DAT", Bytes(2, 2)}}));
  }
  std::string listing(const std::string& path) const {
    return formatted(texts::archiveHeader, "Listing", path.c_str()) + line(texts::listingColumns) +
           line(texts::dashedLine) + formatted(texts::listedEntry, "A.PMS", 3L) +
           line(texts::dashedLine) + formatted(texts::filesCount, 1L) +
           formatted(texts::bytesTotal, 3L);
  }
};

TEST_F(CommandLine, OptionsAndExitStatus) {
  struct Case {
    std::vector<std::string> words;
    std::string output;
    int status;
  };
  const std::vector<Case> cases = {
      {{}, banner(), 1},
      {{"/?"}, banner() + usage(), 0},
      {{"-h", "GAME.ALD"}, banner() + usage(), 0},
      {{"/X", "GAME.ALD"}, banner() + usage(), statusUnknownOption},
      {{"-"}, banner() + usage(), statusUnknownOption},
      {{"/L", "GAME.ALD"}, banner() + listing("GAME.ALD"), 0},
      {{"-l", "GAME.ALD"}, banner() + listing("GAME.ALD"), 0},
      {{"/lxyz", "GAME.ALD"}, banner() + listing("GAME.ALD"), 0},
      {{"/L", "GAME.ALD", "/?", "GAME.ALD"}, banner() + listing("GAME.ALD") + usage(), 0},
      {{"/L", "/B", "NOTHING*.ALD", "/C"}, banner(), 2},
  };
  for (const Case& c : cases) {
    const ProgramRun result = run(c.words);
    std::string words;
    for (const std::string& word : c.words)
      words += word + " ";
    EXPECT_EQ(result.output, c.output) << words;
    EXPECT_EQ(result.status, c.status) << words;
  }
  // An option acts only on the words after it: the archive is converted, not listed.
  const ProgramRun late = run({"GAME.ALD", "/L"});
  EXPECT_EQ(late.output.rfind(banner() + formatted(texts::archiveHeader, "Convert", "GAME.ALD"), 0),
            0u);
  EXPECT_EQ(late.status, 2); // its A.PMS is no picture
}

#ifndef _WIN32
// A rooted path is a file word, not the option its second letter would make.
TEST_F(CommandLine, RootedPathsAreFilesNotOptions) {
  const std::string rooted = directory + "/GAME.ALD";
  ASSERT_EQ(rooted[0], '/');
  const ProgramRun result = run({"/L", rooted});
  EXPECT_EQ(result.output, banner() + listing(rooted));
  EXPECT_EQ(result.status, 0);
}
#endif

TEST_F(CommandLine, PatternsExpandWithTheirDirectoryPrefix) {
  fs::create_directory(at("data"));
  fs::create_directory(at("data/dir.ald"));
  writeFile(at("data/x.Ald"), readFile(at("GAME.ALD")));
  writeFile(at("data/readme.txt"), {});
  // Matches come in byte order of their names; the directory is skipped.
  const std::string expected =
      banner() + formatted(texts::notAnArchive, "readme.txt") + listing("data/x.Ald");
  EXPECT_EQ(run({"/L", "data/*"}).output, expected);
  // On Linux a backslash separates directories too; the prefix is kept as typed.
  EXPECT_EQ(run({"/L", "data\\*"}).output,
            banner() + formatted(texts::notAnArchive, "readme.txt") + listing("data\\x.Ald"));
#ifdef _WIN32
  // Windows matches directory names without regard to case too.
  EXPECT_EQ(run({"/L", "DATA/*.ald"}).output, banner() + listing("DATA/x.Ald"));
  // A drive's colon ends the directory part as well: C:GAME.ALD is GAME.ALD in the current
  // directory of drive C, and the prefix C: is kept.
  const std::string drive = directory.substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  EXPECT_EQ(run({"/L", drive + "GAME.*"}).output, banner() + listing(drive + "GAME.ALD"));
#else
  EXPECT_EQ(run({"/L", "DATA/*.ald"}).output, banner()); // directories are not matched without case
#endif
}

// A loose file that another process holds open for writing cannot be loaded.
TEST_F(CommandLine, LooseFilesThatCannotBeLoadedAndOverlongPaths) {
  fs::create_directory(at("sub"));
  writeFile(at("sub/cg.pms"), {1});
  const FileHandle writer = createForWrite(at("sub/cg.pms"));
  ASSERT_TRUE(writer.isValid());
  const std::string longWord(300, 'a');
  const ProgramRun result = run({longWord, "sub/cg.pms"});
  closeFile(writer);
  EXPECT_EQ(result.output, banner() + formatted(texts::pathTooLong, longWord.c_str()) +
                               formatted(texts::cannotOpen, "sub/cg.pms"));
  EXPECT_EQ(result.status, 2);
  EXPECT_FALSE(fs::exists(at("cg.BMP")));
}

} // namespace
} // namespace quorvex::testkit
