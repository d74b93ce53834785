#include "files/file_layer.h"
#include "files/whole_file.h"
#include "support/ald_writer.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The tests of writing files run twice: with unnamed files where the platform makes them,
// and with named temporary files alone, which every platform makes.
class WrittenFiles : public FileLayer, public testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    FileLayer::SetUp();
    useUnnamedFiles(GetParam());
    if (GetParam() && !prepareFile(at("probe"), std::vector<std::uint8_t>{}).unnamedFile.isValid())
      GTEST_SKIP() << "no unnamed files in " << directory << " on this system";
  }
  void TearDown() override {
    useUnnamedFiles(true);
    FileLayer::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, WrittenFiles, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& run) {
                           return std::string(run.param ? "Unnamed" : "Named");
                         });

// With the named temporary files alone, for the tests of those names.
class NamedTemporaries : public FileLayer {
protected:
  void SetUp() override {
    FileLayer::SetUp();
    useUnnamedFiles(false);
  }
  void TearDown() override {
    useUnnamedFiles(true);
    FileLayer::TearDown();
  }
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

// A name without wildcards is the file of exactly that name alone, whatever else its case
// variants are (another file, the same file under a second name, nothing at all); where the
// exact name holds no regular file or folder, its case variants are found instead.
TEST_F(FileLayer, FindFilesTakesAnExactNameAloneAndElseItsCaseVariants) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder holds no two names that differ only by case";
#endif
  for (const char* name : {"A.PMS", "a.pms", "B.PMS", "c.Pms", "123", "x.vsp"})
    writeFile(at(name), {1});
  fs::create_directory(at("Dir.ald"));
  fs::create_directory(at("sub"));
  writeFile(at("sub/D.VSP"), {1});
#ifndef _WIN32
  fs::create_hard_link(at("B.PMS"), at("b.pms"));
  fs::create_symlink("x.vsp", at("LINK.VSP"));
  fs::create_symlink("missing", at("x.VSP"));
  ASSERT_EQ(mkfifo(at("E.PMS").c_str(), 0600), 0);
  writeFile(at("e.pms"), {1});
#endif
  using Names = std::vector<std::string>;
  const struct {
    const char* word;
    Names found;
  } cases[] = {
      {"A.PMS", {"A.PMS"}},
      {"a.pms", {"a.pms"}},
      {"a.PMS", {"A.PMS", "a.pms"}},
      {"c.Pms", {"c.Pms"}},
      {"C.PMS", {"c.Pms"}},
      {"123", {"123"}},
      {"dir.ald", {"Dir.ald/"}},
      {"Dir.ald", {"Dir.ald/"}},
      {"sub/D.VSP", {"D.VSP"}},
      {"sub/d.vsp", {"D.VSP"}},
      {".", {}},
      {"..", {}},
      {"missing.pms", {}},
#ifndef _WIN32
      {"B.PMS", {"B.PMS"}},
      {"b.pms", {"b.pms"}},
      {"b.Pms", {"B.PMS", "b.pms"}},
      {"LINK.VSP", {"LINK.VSP"}},
      // A dangling link is skipped, and so is a pipe: their case variants stand in.
      {"x.VSP", {"x.vsp"}},
      {"E.PMS", {"e.pms"}},
#endif
  };
  for (const auto& c : cases)
    EXPECT_EQ(namesOf(findFiles(at(c.word))), c.found) << c.word;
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

TEST_P(WrittenFiles, SaveWholeFileReplacesAnExistingFile) {
  writeFile(at("out"), std::vector<std::uint8_t>(100, 7));
  EXPECT_TRUE(saveWholeFile(at("out"), std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(readFile(at("out")), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_FALSE(saveWholeFile(at("missing/out"), std::vector<std::uint8_t>{1}));
}

// Reads at an offset need no file position: each gives its own bytes, short at the end,
// none beyond it, and several threads reading one handle at once each get theirs.
TEST_F(FileLayer, ReadsAtOffsetsAreTheirOwnOnAnyThread) {
  std::vector<std::uint8_t> bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  writeFile(at("archive"), bytes);
  const FileHandle file = openForRead(at("archive"));
  ASSERT_TRUE(file.isValid());
  struct Case {
    std::int64_t offset;
    std::size_t count;
    std::int64_t got;
  };
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  for (const Case& c : {Case{0, 10, 10}, Case{123457, 5000, 5000}, Case{size - 4, 10, 4},
                        Case{size, 10, 0}, Case{size + 9, 10, 0}, Case{-1, 10, -1}}) {
    std::vector<std::uint8_t> into(c.count, 0xEE);
    EXPECT_EQ(readAt(file, c.offset, into.data(), c.count), c.got) << c.offset;
    for (std::int64_t i = 0; i < c.got; ++i)
      ASSERT_EQ(into[static_cast<std::size_t>(i)], bytes[static_cast<std::size_t>(c.offset + i)])
          << c.offset << " + " << i;
  }
  std::vector<std::thread> readers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::vector<std::uint8_t> into(4093);
      for (std::size_t round = 0; round < 200; ++round) {
        const std::size_t offset =
            (static_cast<std::size_t>(t) * 70001 + round * 1009u) % (bytes.size() - into.size());
        if (readAt(file, static_cast<std::int64_t>(offset), into.data(), into.size()) !=
                static_cast<std::int64_t>(into.size()) ||
            !std::equal(into.begin(), into.end(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(offset)))
          ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  closeFile(file);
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

std::vector<std::string> temporariesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".quorvex-", 0) == 0) names.push_back(name);
  }
  return names;
}

// The temporary file lies beside its final name, and its name can never be taken for an
// input or an output: longer than an entry's name (16 bytes), none of their extensions.
TEST_F(NamedTemporaries, TemporaryFilesLieBesideTheirFinalNameUnderNamesNoInputTakes) {
  writeFile(at("OUT.BMP"), {1});
  PreparedFile prepared = prepareFile(at("OUT.BMP"), std::vector<std::uint8_t>{2, 3});
  ASSERT_TRUE(prepared.whole);
  EXPECT_EQ(fs::path(prepared.temporaryName).parent_path(), fs::path(directory));
  const std::string own = fs::path(prepared.temporaryName).filename().string();
  EXPECT_GT(own.size(), 16u);
  for (const char* pattern : {"*.ALD", "*.PMS", "*.VSP", "*.BMP", "*.ald", "*.bmp"})
    EXPECT_TRUE(findFiles(at(pattern)).size() == (pattern[2] == 'B' || pattern[2] == 'b' ? 1u : 0u))
        << pattern;
  // Prepared but not committed: the final name still holds its old file.
  EXPECT_EQ(readFile(at("OUT.BMP")), (std::vector<std::uint8_t>{1}));
  EXPECT_TRUE(commitFile(prepared));
  EXPECT_EQ(readFile(at("OUT.BMP")), (std::vector<std::uint8_t>{2, 3}));
  EXPECT_TRUE(temporariesIn(directory).empty());
}

// A file made piece by piece holds the pieces in order, however many a gathering write takes
// at once, with empty pieces among them and pieces given in several batches.
TEST_P(WrittenFiles, APreparedFileOfPiecesHoldsThemInOrder) {
  std::vector<std::vector<std::uint8_t>> parts;
  std::vector<std::uint8_t> expected;
  for (std::size_t i = 0; i < 300; ++i) {
    parts.emplace_back(i % 7 == 0 ? 0 : (i * 37) % 1500 + 1, static_cast<std::uint8_t>(i));
    expected.insert(expected.end(), parts.back().begin(), parts.back().end());
  }
  int batches = 0;
  PreparedFile prepared = prepareFile(at("OUT.BMP"), [&](const WritePieces& write) {
    std::vector<std::span<const std::uint8_t>> pieces;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      pieces.emplace_back(parts[i]);
      if (pieces.size() == 130 || i + 1 == parts.size()) {
        ASSERT_TRUE(write(pieces));
        ++batches;
        pieces.clear();
      }
    }
  });
  EXPECT_EQ(batches, 3);
  ASSERT_TRUE(prepared.whole);
  ASSERT_TRUE(commitFile(prepared));
  EXPECT_EQ(readFile(at("OUT.BMP")), expected);
}

// The descriptors this process holds open, where the system shows them; nothing where not
// (under Wine, /proc is the emulator's own, whose threads open files of their own).
std::optional<std::size_t> openDescriptors() {
#ifdef _WIN32
  return std::nullopt;
#else
  std::error_code error;
  fs::directory_iterator listing("/proc/self/fd", error);
  if (error) return std::nullopt;
  return static_cast<std::size_t>(std::distance(listing, fs::directory_iterator()));
#endif
}

// The pipeline prepares files on several threads at once and commits them in order on one.
// Until its commit a prepared file is a temporary one, or none that a name reaches; after
// the commits no temporary file is left, and no descriptor stays open.
TEST_P(WrittenFiles, FilesPreparedOnSeveralThreadsAreCommittedInOrder) {
  constexpr int files = 40;
  const std::optional<std::size_t> openBefore = openDescriptors();
  std::vector<PreparedFile> prepared(files);
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      for (int i = worker; i < files; i += 4) {
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(100 + i),
                                              static_cast<std::uint8_t>(i));
        prepared[static_cast<std::size_t>(i)] = prepareFile(at("same"), bytes);
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();
  const bool unnamed = GetParam();
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()),
            unnamed ? 0 : files);
  EXPECT_EQ(temporariesIn(directory).size(), unnamed ? 0u : static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    EXPECT_EQ(prepared[static_cast<std::size_t>(i)].unnamedFile.isValid(), unnamed);
    EXPECT_TRUE(commitFile(prepared[static_cast<std::size_t>(i)]));
    EXPECT_EQ(readFile(at("same")), std::vector<std::uint8_t>(static_cast<std::size_t>(100 + i),
                                                              static_cast<std::uint8_t>(i)));
  }
  EXPECT_TRUE(temporariesIn(directory).empty());
  EXPECT_EQ(openDescriptors(), openBefore);
}

#ifndef _WIN32
// A SIGKILL removes nothing: the named temporary files of the writes in flight stay behind,
// the unnamed ones go with the program.
TEST_P(WrittenFiles, ASigkillLeavesNoUnnamedFileBehind) {
  writeFile(at("OLD.BMP"), {1});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<PreparedFile> prepared;
    for (const char* name : {"A.BMP", "B.BMP", "OLD.BMP"})
      prepared.push_back(prepareFile(at(name), std::vector<std::uint8_t>(5000, 2)));
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(temporariesIn(directory).size(), GetParam() ? 0u : 3u);
  EXPECT_FALSE(fs::exists(at("A.BMP")));
  EXPECT_EQ(readFile(at("OLD.BMP")), (std::vector<std::uint8_t>{1}));
}
#endif

// The list of live temporary files has room for a fixed number: one more fails its file
// without touching the final name, and every commit gives its room back.
TEST_F(NamedTemporaries, TemporariesBeyondTheListFailTheirFileAndCommitsFreeTheirRoom) {
  writeFile(at("OUT.BMP"), {8});
  for (int round = 0; round < 2; ++round) {
    std::vector<PreparedFile> prepared;
    for (std::size_t i = 0; i < largestTemporariesInFlight; ++i)
      prepared.push_back(prepareFile(at("OUT.BMP"), std::vector<std::uint8_t>{1}));
    for (const PreparedFile& file : prepared)
      ASSERT_TRUE(file.whole);
    PreparedFile extra = prepareFile(at("OUT.BMP"), std::vector<std::uint8_t>{2});
    EXPECT_TRUE(extra.temporaryName.empty());
    EXPECT_FALSE(commitFile(extra));
    EXPECT_EQ(readFile(at("OUT.BMP")), (std::vector<std::uint8_t>{8}));
    for (PreparedFile& file : prepared) {
      file.whole = false; // leaves OUT.BMP as it is, and frees the room all the same
      EXPECT_FALSE(commitFile(file));
    }
    EXPECT_TRUE(temporariesIn(directory).empty());
  }
  EXPECT_TRUE(saveWholeFile(at("OUT.BMP"), std::vector<std::uint8_t>{3}));
  EXPECT_EQ(readFile(at("OUT.BMP")), (std::vector<std::uint8_t>{3}));
}

// A file that was not written whole never reaches its final name, and its temporary file
// goes.
TEST_P(WrittenFiles, AFileNotWrittenWholeLeavesTheOldOneAndNoTemporary) {
  writeFile(at("OUT.BMP"), {7, 7});
  PreparedFile prepared = prepareFile(at("OUT.BMP"), std::vector<std::uint8_t>{1});
  prepared.whole = false;
  EXPECT_FALSE(commitFile(prepared));
  EXPECT_EQ(readFile(at("OUT.BMP")), (std::vector<std::uint8_t>{7, 7}));
  EXPECT_TRUE(temporariesIn(directory).empty());
}

// The archive being read cannot be replaced, not even by a rename.
TEST_P(WrittenFiles, AFileOpenForReadingIsNotReplaced) {
  writeFile(at("GAME.ALD"), {9, 9, 9});
  const FileHandle reader = openForRead(at("GAME.ALD"));
  ASSERT_TRUE(reader.isValid());
  EXPECT_FALSE(saveWholeFile(at("GAME.ALD"), std::vector<std::uint8_t>{1}));
  closeFile(reader);
  EXPECT_EQ(readFile(at("GAME.ALD")), (std::vector<std::uint8_t>{9, 9, 9}));
  EXPECT_TRUE(temporariesIn(directory).empty());
}

#ifndef _WIN32
// What stands under an output's name, and what its replacement does to it: a symbolic link
// is replaced itself and its target keeps its bytes; a file with other hard links is
// replaced under this name only; a replaced file keeps its permission bits.
TEST_P(WrittenFiles, ReplacementTakesTheNameOnlyAndKeepsPermissionBits) {
  writeFile(at("target"), {1, 1});
  fs::create_symlink("target", at("LINK.BMP"));
  fs::create_symlink("missing", at("DANGLING.BMP"));
  writeFile(at("HARD.BMP"), {2, 2});
  fs::create_hard_link(at("HARD.BMP"), at("other"));
  writeFile(at("MODE.BMP"), {3, 3});
  ASSERT_EQ(chmod(at("MODE.BMP").c_str(), 0640), 0);

  for (const char* name : {"LINK.BMP", "DANGLING.BMP", "HARD.BMP", "MODE.BMP", "NEW.BMP"}) {
    EXPECT_TRUE(saveWholeFile(at(name), std::vector<std::uint8_t>{5, 6})) << name;
    EXPECT_FALSE(fs::is_symlink(at(name))) << name;
    EXPECT_EQ(readFile(at(name)), (std::vector<std::uint8_t>{5, 6})) << name;
  }
  EXPECT_EQ(readFile(at("target")), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_FALSE(fs::exists(at("missing")));
  EXPECT_EQ(readFile(at("other")), (std::vector<std::uint8_t>{2, 2}));
  struct stat status;
  ASSERT_EQ(stat(at("MODE.BMP").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  // A new file gets what a new file gets from the umask.
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(at("NEW.BMP").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
  EXPECT_TRUE(temporariesIn(directory).empty());
}

// A read-only file stays refused, although a rename in a writable folder would replace it.
// Root may write any file, so as root the check runs in a child that gives up root.
TEST_P(WrittenFiles, AReadOnlyFileIsNotReplaced) {
  writeFile(at("RO.BMP"), {4, 4});
  ASSERT_EQ(chmod(at("RO.BMP").c_str(), 0444), 0);
  ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
    const bool saved = saveWholeFile(at("RO.BMP"), std::vector<std::uint8_t>{1});
    _exit(saved ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced, 2: could not give up root";
  EXPECT_EQ(readFile(at("RO.BMP")), (std::vector<std::uint8_t>{4, 4}));
  EXPECT_TRUE(temporariesIn(directory).empty());
}

// A pipe named like an output file would wait for a reader for ever.
TEST_P(WrittenFiles, CreateForWriteRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(at("F.PMS").c_str(), 0666), 0);
  EXPECT_FALSE(saveWholeFile(at("F.PMS"), std::vector<std::uint8_t>{1}));
  fs::create_directory(at("D.PMS"));
  EXPECT_FALSE(saveWholeFile(at("D.PMS"), std::vector<std::uint8_t>{1}));
}

// A write that stores fewer bytes than asked (a full disk) leaves no file behind.
TEST_P(WrittenFiles, SaveWholeFileRemovesAnIncompleteFile) {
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

// A file made piece by piece whose write fails partway is not whole, says why, refuses every
// later piece, and leaves no file behind.
TEST_P(WrittenFiles, APreparedFileOfPiecesThatCannotBeWrittenIsNotWhole) {
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<std::uint8_t> part(600, 1);
  const std::span<const std::uint8_t> pieces[] = {part, part};
  std::vector<bool> accepted;
  PreparedFile prepared = prepareFile(at("big"), [&](const WritePieces& write) {
    accepted.push_back(write(pieces));
    accepted.push_back(write(std::span(pieces).first(1)));
  });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(accepted, (std::vector<bool>{false, false}));
  EXPECT_FALSE(prepared.whole);
  EXPECT_EQ(prepared.failedStep, FileStep::Write);
  EXPECT_FALSE(prepared.failureReason.empty());
  EXPECT_FALSE(commitFile(prepared));
  EXPECT_FALSE(fs::exists(at("big")));
  EXPECT_TRUE(temporariesIn(directory).empty());
}
#endif

} // namespace
} // namespace quorvex
