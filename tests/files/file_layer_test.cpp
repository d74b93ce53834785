#include "files/file_layer.h"
#include "files/whole_file.h"
#include "support/ald_writer.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::writeFile;

class FileLayer : public testing::Test {
protected:
  void SetUp() override { directory = testkit::makeScratchDirectory(); }
  void TearDown() override { fs::remove_all(directory); }
  std::string at(const std::string& name) const { return directory + "/" + name; }
  std::string directory;
};

std::vector<std::string> namesOf(const std::vector<FoundFile>& found) {
  std::vector<std::string> names;
  for (const FoundFile& file : found)
    names.push_back(file.name + (file.isDirectory ? "/" : ""));
  return names;
}

TEST_F(FileLayer, FindFilesMatchesWildcardsWithoutCaseInByteOrder) {
  // x.ald.x and not x.aldx: Windows also matches 8.3 short names, and the short name of
  // x.aldx ends in .ALD.
  for (const char* name : {"b.ald", "A.ALD", "c.Ald", "a.txt", "ab.ald", "x.ald.x"})
    writeFile(at(name), {1});
  fs::create_directory(at("dir.ald"));
  using Names = std::vector<std::string>;
  EXPECT_EQ(namesOf(findFiles(at("*.ald"))),
            (Names{"A.ALD", "ab.ald", "b.ald", "c.Ald", "dir.ald/"}));
  EXPECT_EQ(namesOf(findFiles(at("?.ALD"))), (Names{"A.ALD", "b.ald", "c.Ald"}));
  EXPECT_EQ(namesOf(findFiles(at("A*"))), (Names{"A.ALD", "a.txt", "ab.ald"}));
  EXPECT_EQ(namesOf(findFiles(at("a.ald"))), (Names{"A.ALD"}));
  EXPECT_EQ(namesOf(findFiles(at("*d*x"))), (Names{"x.ald.x"}));
  EXPECT_TRUE(findFiles(at("*.pms")).empty());
  EXPECT_TRUE(findFiles(at("missing/*.ald")).empty());
  // A Windows-style separator names the same directory.
  EXPECT_EQ(namesOf(findFiles(directory + "\\b.*")), (Names{"b.ald"}));
}

TEST_F(FileLayer, LoadWholeFileGivesExactlyTheBytes) {
  writeFile(at("empty"), {});
  writeFile(at("three"), {1, 2, 3});
  const auto empty = loadWholeFile(at("empty"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(loadWholeFile(at("three")), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(loadWholeFile(at("missing")).has_value());
}

TEST_F(FileLayer, SaveWholeFileReplacesAnExistingFile) {
  writeFile(at("out"), std::vector<std::uint8_t>(100, 7));
  EXPECT_TRUE(saveWholeFile(at("out"), std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(readFile(at("out")), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_FALSE(saveWholeFile(at("missing/out"), std::vector<std::uint8_t>{1}));
}

// Share modes: a file open for reading cannot be created over, and a file open for writing
// cannot be opened for reading.
TEST_F(FileLayer, OpenFilesAreProtectedLikeShareModes) {
  writeFile(at("archive"), {9, 9, 9});
  const FileHandle reader = openForRead(at("archive"));
  ASSERT_TRUE(reader.isValid());
  EXPECT_FALSE(createForWrite(at("archive")).isValid());
  const FileHandle secondReader = openForRead(at("archive"));
  EXPECT_TRUE(secondReader.isValid());
  closeFile(secondReader);
  closeFile(reader);
  EXPECT_EQ(readFile(at("archive")), (std::vector<std::uint8_t>{9, 9, 9}));

  const FileHandle writer = createForWrite(at("archive"));
  ASSERT_TRUE(writer.isValid());
  EXPECT_FALSE(openForRead(at("archive")).isValid());
  EXPECT_FALSE(loadWholeFile(at("archive")).has_value());
  closeFile(writer);
  EXPECT_TRUE(loadWholeFile(at("archive")).has_value());
}

#ifndef _WIN32
// A pipe named like an output file would wait for a reader for ever.
TEST_F(FileLayer, CreateForWriteRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(at("F.PMS").c_str(), 0666), 0);
  EXPECT_FALSE(saveWholeFile(at("F.PMS"), std::vector<std::uint8_t>{1}));
  fs::create_directory(at("D.PMS"));
  EXPECT_FALSE(saveWholeFile(at("D.PMS"), std::vector<std::uint8_t>{1}));
}

// A write that stores fewer bytes than asked (a full disk) leaves no file behind.
TEST_F(FileLayer, SaveWholeFileRemovesAnIncompleteFile) {
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved2000 = saveWholeFile(at("big"), std::vector<std::uint8_t>(2000, 1));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved2000);
  EXPECT_FALSE(fs::exists(at("big")));
}
#endif

} // namespace
} // namespace quorvex
