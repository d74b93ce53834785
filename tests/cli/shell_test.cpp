// The program as a shell sees it: for each situation, the exit status, the bytes of
// standard output and the lines of standard error, with one worker and with sixteen, and
// the files the run leaves.

#include "archive/pipeline.h"
#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/sample_archive.h"
#include "support/scratch.h"
#include "support/test_images.h"
#include "text/texts.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "files/file_layer.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef QUORVEX_VERSION
#error "QUORVEX_VERSION must hold the package's version"
#endif

namespace quorvex::testkit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes picture(int width, int height, std::uint32_t seed) {
  return makePmsFile(structuredImage8(width, height, seed), width, height,
                     samplePictures().palette);
}

Bytes cut(Bytes file, std::size_t keep) {
  file.resize(keep);
  return file;
}

// GAME.ALD holds one picture, CG01.PMS of 6 x 4 pixels.
void gameArchive(const std::string& directory) {
  writeFile(directory + "/GAME.ALD", makeAld({{"CG01.PMS", picture(6, 4, 1)}}));
}

std::string gameConverted(const std::string& path = "GAME.ALD") {
  return formatted(texts::archiveHeader, "Convert", path.c_str()) + line(texts::dashedLine) +
         formatted(texts::pmsSizeLine, "CG01.PMS", 6, 4, 8) +
         formatted(texts::savedAs, "CG01.BMP") + line(texts::dashedLine) +
         formatted(texts::filesCount, 1L);
}

std::string gameListed(const std::string& path = "GAME.ALD") {
  return formatted(texts::archiveHeader, "Listing", path.c_str()) + line(texts::listingColumns) +
         line(texts::dashedLine) +
         formatted(texts::listedEntry, "CG01.PMS", static_cast<long>(picture(6, 4, 1).size())) +
         line(texts::dashedLine) + formatted(texts::filesCount, 1L) +
         formatted(texts::bytesTotal, static_cast<long>(picture(6, 4, 1).size()));
}

// Standard error as the program writes it on this platform.
std::string told(const std::string& lines) { return consoleBytes(lines); }

// The system's words for a failure: strerror's on POSIX; on Windows FormatMessage's, which
// differ between Windows and Wine, so they are taken from the program's own reader of them.
std::string reasonFor([[maybe_unused]] int posixError,
                      [[maybe_unused]] unsigned long windowsError) {
#ifdef _WIN32
  SetLastError(windowsError);
  return lastFailureReason();
#else
  return std::strerror(posixError);
#endif
}

// Every path below the directory, a directory's with a "/" after it.
std::set<std::string> pathsIn(const std::string& directory) {
  std::set<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    std::string path = fs::relative(entry.path(), directory).generic_string();
    if (entry.is_directory()) path += '/';
    paths.insert(path);
  }
  return paths;
}

struct Situation {
  const char* what;
  std::function<void(const std::string&)> setUp;
  std::vector<std::string> words;
  int status;
  std::string output;
  std::string errors;
  std::set<std::string> made; // the paths the run adds
  RunOptions options = {};
};

class Shell : public testing::Test {
protected:
  void TearDown() override {
    for (const std::string& directory : directories)
      fs::remove_all(directory);
  }

  std::string freshDirectory() {
    directories.push_back(makeScratchDirectory());
    return directories.back();
  }

  // Runs the situation with one worker and with sixteen, each in a folder of its own.
  void check(const Situation& s) {
    for (const char* workers : {"1", "16"}) {
      const std::string directory = freshDirectory();
      s.setUp(directory);
      const std::set<std::string> before = pathsIn(directory);
      RunOptions options = s.options;
      options.environment.insert(options.environment.begin(),
                                 std::string("QUORVEX_JOBS=") + workers);
      const ProgramRun run = runProgram(s.words, directory, options);
      const std::string where = std::string(s.what) + ", " + workers + " workers";
      EXPECT_EQ(run.status, s.status) << where;
      EXPECT_EQ(run.output, s.output) << where;
      EXPECT_EQ(run.errors, s.errors) << where;
      std::set<std::string> made;
      for (const std::string& path : pathsIn(directory))
        if (!before.count(path)) made.insert(path);
      EXPECT_EQ(made, s.made) << where;
    }
  }

  std::vector<std::string> directories;
};

const auto nothing = [](const std::string&) {};

TEST_F(Shell, StatusesOutputAndReasons) {
  const std::string bmp = "CG01.BMP";
  const std::vector<Situation> situations = {
      {"a perfect run", gameArchive, {"GAME.ALD"}, 0, banner() + gameConverted(), "", {bmp}},
      {"a missing word",
       gameArchive,
       {"NOSUCH.ALD", "GAME.ALD"},
       2,
       banner() + gameConverted(),
       told("quorvex: NOSUCH.ALD: no file matches\n"),
       {bmp}},
      {"a word that matches only a directory",
       [](const std::string& d) { fs::create_directory(d + "/DATA.ALD"); },
       {"DATA.ALD"},
       2,
       banner(),
       told("quorvex: DATA.ALD: matches only directories\n"),
       {}},
      {"a file that is no archive or picture",
       [](const std::string& d) {
         writeFile(d + "/README.TXT", {'h', 'i'});
       },
       {"README.TXT"},
       2,
       banner() + formatted(texts::notAnArchive, "README.TXT"),
       told("quorvex: README.TXT: not an archive or a picture (.ALD, .PMS, .VSP)\n"),
       {}},
#ifndef _WIN32
      {"a control character in a name: raw on standard output, escaped on standard error",
       [](const std::string& d) { writeFile(d + "/ESC\x1b[2J.TXT", {'x'}); },
       {"ESC*"},
       2,
       banner() + formatted(texts::notAnArchive, "ESC\x1b[2J.TXT"),
       "quorvex: ESC\\x1B[2J.TXT: not an archive or a picture (.ALD, .PMS, .VSP)\n",
       {}},
#endif
      {"a damaged entry",
       [](const std::string& d) {
         writeFile(d + "/GAME.ALD", makeAld({{"CG07.PMS", cut(picture(40, 40, 5), 900)}}));
       },
       {"GAME.ALD"},
       2,
       banner() + formatted(texts::archiveHeader, "Convert", "GAME.ALD") + line(texts::dashedLine) +
           formatted(texts::dataBroken, "CG07.PMS") + line(texts::dashedLine) +
           formatted(texts::filesCount, 1L),
       told("quorvex: GAME.ALD: CG07.PMS: damaged picture data\n"),
       {}},
      {"a directory in the way of an output",
       [](const std::string& d) {
         gameArchive(d);
         fs::create_directory(d + "/CG01.BMP");
       },
       {"GAME.ALD"},
       2,
       banner() + formatted(texts::archiveHeader, "Convert", "GAME.ALD") + line(texts::dashedLine) +
           formatted(texts::pmsSizeLine, "CG01.PMS", 6, 4, 8) +
           formatted(texts::savedAs, "CG01.BMP") + line(texts::createFailed) +
           line(texts::dashedLine) + formatted(texts::filesCount, 1L),
       told("quorvex: CG01.BMP: cannot replace: " + reasonFor(EISDIR, 5 /* access denied */) +
            "\n"),
       {}},
      {"an unknown letter",
       gameArchive,
       {"/X", "GAME.ALD"},
       statusUnknownOption,
       banner() + usage(),
       told("quorvex: /X: unknown option\n"),
       {}},
      {"an unknown long option, after a file: nothing is done",
       gameArchive,
       {"GAME.ALD", "--frobnicate"},
       statusUnknownOption,
       banner() + usage(),
       told("quorvex: --frobnicate: unknown option\n"),
       {}},
      {"a long option that takes no value",
       gameArchive,
       {"--quiet=yes", "GAME.ALD"},
       statusUnknownOption,
       banner() + usage(),
       told("quorvex: --quiet: takes no value\n"),
       {}},
      {"--output without its folder",
       gameArchive,
       {"GAME.ALD", "--output"},
       statusUnknownOption,
       banner() + usage(),
       told("quorvex: --output: needs a value\n"),
       {}},
      {"a file named -L.PMS after --",
       [](const std::string& d) { writeFile(d + "/-L.PMS", picture(3, 2, 7)); },
       {"--", "-L.PMS"},
       0,
       banner() + formatted(texts::pmsSizeLine, "-L.PMS", 3, 2, 8) +
           formatted(texts::savedAs, "-L.BMP"),
       "",
       {"-L.BMP"}},
      {"-L.PMS without --: the letter L",
       [](const std::string& d) { writeFile(d + "/-L.PMS", picture(3, 2, 7)); },
       {"-L.PMS"},
       0,
       banner(),
       "",
       {}},
      {"--quiet: no standard output, failures still told",
       gameArchive,
       {"--quiet", "GAME.ALD", "NOSUCH.ALD"},
       2,
       "",
       told("quorvex: NOSUCH.ALD: no file matches\n"),
       {bmp}},
      {"--jobs=3", gameArchive, {"--jobs=3", "GAME.ALD"}, 0, banner() + gameConverted(), "", {bmp}},
      {"--jobs 2",
       gameArchive,
       {"--jobs", "2", "GAME.ALD"},
       0,
       banner() + gameConverted(),
       "",
       {bmp}},
      {"--jobs=0",
       gameArchive,
       {"--jobs=0", "GAME.ALD"},
       statusUnknownOption,
       banner() + usage(),
       told("quorvex: --jobs=0: not a number of workers from 1 to 64\n"),
       {}},
      {"--jobs x",
       gameArchive,
       {"--jobs", "x", "GAME.ALD"},
       statusUnknownOption,
       banner() + usage(),
       told("quorvex: --jobs=x: not a number of workers from 1 to 64\n"),
       {}},
      {"QUORVEX_STATUS=words: the word count",
       gameArchive,
       {"/L", "GAME.ALD", "NOSUCH.ALD"},
       4,
       banner() + gameListed(),
       told("quorvex: NOSUCH.ALD: no file matches\n"),
       {},
       {{"QUORVEX_STATUS=words"}}},
      {"QUORVEX_STATUS=words: an unknown letter",
       gameArchive,
       {"/X"},
       statusMinusOne,
       banner() + usage(),
       told("quorvex: /X: unknown option\n"),
       {},
       {{"QUORVEX_STATUS=words"}}},
      {"settings of unknown values are named",
       gameArchive,
       {"/L", "GAME.ALD"},
       0,
       banner() + gameListed(),
       told("quorvex: QUORVEX_CONSOLE: warning: \"utf9\" is not auto, sjis or locale; using "
            "auto\n"
            "quorvex: QUORVEX_STATUS: warning: \"count\" is not words; using the statuses of "
            "what was done\n"
            "quorvex: QUORVEX_NAMES: warning: \"raw\" is not auto or bytes; using auto\n"),
       {},
       {{"QUORVEX_CONSOLE=utf9", "QUORVEX_STATUS=count", "QUORVEX_NAMES=raw"}}},
      {"QUORVEX_JOBS=-3",
       gameArchive,
       {"GAME.ALD"},
       0,
       banner() + gameConverted(),
       told("quorvex: QUORVEX_JOBS: warning: \"-3\" is not a number of workers from 1 to 64; "
            "using " +
            std::to_string(defaultWorkers()) + "\n"),
       {bmp},
       {{"QUORVEX_JOBS=-3"}}},
      {"--help", nothing, {"GAME.ALD", "--help"}, 0, consoleBytes(texts::helpText), "", {}},
      {"--version",
       nothing,
       {"--version"},
       0,
       consoleBytes(std::string("quorvex ") + QUORVEX_VERSION + "\n"),
       "",
       {}},
  };
  for (const Situation& s : situations)
    check(s);
}

// Two archives with the same entry names: into one folder the later wins, with --folders
// each has its own. The names after "->" stay the bare names.
TEST_F(Shell, OutputFolders) {
  const Bytes one = makeAld({{"CG01.PMS", picture(6, 4, 1)}});
  const Bytes two = makeAld({{"CG01.PMS", picture(5, 3, 2)}});
  const auto setUp = [&](const std::string& d) {
    fs::create_directory(d + "/a");
    fs::create_directory(d + "/b");
    writeFile(d + "/a/ONE.ALD", one);
    writeFile(d + "/b/TWO.ALD", two);
    writeFile(d + "/LOOSE.PMS", picture(2, 2, 3));
  };
  const std::string lines =
      banner() + formatted(texts::archiveHeader, "Convert", "a/ONE.ALD") + line(texts::dashedLine) +
      formatted(texts::pmsSizeLine, "CG01.PMS", 6, 4, 8) + formatted(texts::savedAs, "CG01.BMP") +
      line(texts::dashedLine) + formatted(texts::filesCount, 1L) +
      formatted(texts::archiveHeader, "Convert", "b/TWO.ALD") + line(texts::dashedLine) +
      formatted(texts::pmsSizeLine, "CG01.PMS", 5, 3, 8) + formatted(texts::savedAs, "CG01.BMP") +
      line(texts::dashedLine) + formatted(texts::filesCount, 1L) +
      formatted(texts::pmsSizeLine, "LOOSE.PMS", 2, 2, 8) + formatted(texts::savedAs, "LOOSE.BMP");
  const std::vector<std::string> inputs = {"a/ONE.ALD", "b/TWO.ALD", "LOOSE.PMS"};
  const auto with = [&](std::vector<std::string> options) {
    options.insert(options.end(), inputs.begin(), inputs.end());
    return options;
  };
  check({"--output=cg",
         setUp,
         with({"--output=cg"}),
         0,
         lines,
         "",
         {"cg/", "cg/CG01.BMP", "cg/LOOSE.BMP"}});
  check({"--output cg/deep --folders",
         setUp,
         with({"--output", "cg/deep", "--folders"}),
         0,
         lines,
         "",
         {"cg/", "cg/deep/", "cg/deep/ONE/", "cg/deep/ONE/CG01.BMP", "cg/deep/TWO/",
          "cg/deep/TWO/CG01.BMP", "cg/deep/LOOSE.BMP"}});
  check({"--folders alone",
         setUp,
         with({"--folders"}),
         0,
         lines,
         "",
         {"ONE/", "ONE/CG01.BMP", "TWO/", "TWO/CG01.BMP", "LOOSE.BMP"}});
  // Each folder holds what its own archive makes in a plain run.
  const std::string plain = freshDirectory();
  const std::string folders = freshDirectory();
  setUp(plain);
  setUp(folders);
  ASSERT_EQ(runProgram({"b/TWO.ALD"}, plain).status, 0);
  ASSERT_EQ(runProgram(with({"--folders"}), folders).status, 0);
  EXPECT_EQ(readFile(folders + "/TWO/CG01.BMP"), readFile(plain + "/CG01.BMP"));
  EXPECT_NE(readFile(folders + "/ONE/CG01.BMP"), readFile(plain + "/CG01.BMP"));
  // A file where the folder must go is a failure of the run, which then does nothing.
  check({"--output onto a file",
         [](const std::string& d) {
           gameArchive(d);
           writeFile(d + "/cg", {1});
         },
         {"--output=cg", "GAME.ALD"},
         2,
         banner(),
         told("quorvex: cg: cannot create folder: " +
              reasonFor(ENOTDIR, 267 /* not a directory name */) + "\n"),
         {}});
}

#ifndef _WIN32
// A case-sensitive disk can hold GAME.ALD and game.ald side by side: a name typed exactly
// is that file alone; a name that neither has exactly, or a pattern, finds both.
TEST_F(Shell, ExactNamesBeforeTheirCaseVariants) {
  const auto setUp = [](const std::string& d) {
    gameArchive(d);
    writeFile(d + "/game.ald", makeAld({{"CG01.PMS", picture(6, 4, 1)}}));
  };
  check({"the exact name", setUp, {"/L", "GAME.ALD"}, 0, banner() + gameListed(), "", {}});
  check({"another case",
         setUp,
         {"/L", "Game.Ald"},
         0,
         banner() + gameListed("GAME.ALD") + gameListed("game.ald"),
         "",
         {}});
  check({"a pattern",
         setUp,
         {"/L", "game.al?"},
         0,
         banner() + gameListed("GAME.ALD") + gameListed("game.ald"),
         "",
         {}});
}

// Standard output that cannot be written: the work is done all the same, and the status
// and standard error say what became of the lines.
TEST_F(Shell, StandardOutputThatFails) {
  RunOptions full;
  full.output = OutputTo::FullDevice;
  check({"/dev/full",
         gameArchive,
         {"GAME.ALD"},
         2,
         "",
         std::string("quorvex: standard output: ") + std::strerror(ENOSPC) + "\n",
         {"CG01.BMP"},
         full});
  RunOptions closed;
  closed.output = OutputTo::Closed;
  check({"descriptor 1 closed",
         gameArchive,
         {"GAME.ALD"},
         2,
         "",
         std::string("quorvex: standard output: ") + std::strerror(EBADF) + "\n",
         {"CG01.BMP"},
         closed});
  // The picture holds a BMP file, not console lines that took descriptor 1.
  const std::string directory = freshDirectory();
  gameArchive(directory);
  ASSERT_EQ(runProgram({"GAME.ALD"}, directory, closed).status, 2);
  const Bytes bmp = readFile(directory + "/CG01.BMP");
  ASSERT_GE(bmp.size(), 2u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');

  // A reader that has gone: SIGPIPE ends the run as the shell expects, leaving no temporary
  // file; where SIGPIPE is ignored the run ends quietly with status 2. The archive's lines
  // fill standard output's buffer long before its last picture, so the signal comes while
  // pictures are being written.
  std::vector<AldEntry> many;
  for (int i = 0; i < 300; ++i)
    many.push_back(
        {"MANY" + std::to_string(i) + ".PMS", picture(4, 3, static_cast<std::uint32_t>(i))});
  const Bytes manyArchive = makeAld(many);
  RunOptions gone;
  gone.output = OutputTo::ClosedPipe;
  for (const char* workers : {"1", "16"}) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/L", "GAME.ALD"}, std::vector<std::string>{"GAME.ALD"}}) {
      const std::string d = freshDirectory();
      writeFile(d + "/GAME.ALD", manyArchive);
      gone.environment = {std::string("QUORVEX_JOBS=") + workers};
      gone.ignoreSigpipe = false;
      const ProgramRun ended = runProgram(words, d, gone);
      EXPECT_EQ(ended.signal, SIGPIPE) << words.size() << " words, " << workers << " workers";
      EXPECT_EQ(ended.errors, "");
      const std::set<std::string> left = pathsIn(d);
      for (const std::string& path : left)
        EXPECT_NE(path.rfind(".quorvex-", 0), 0u) << path;
      if (words.size() == 1) {
        EXPECT_LT(left.size(), 301u) << "the run was not cut short";
      }
      gone.ignoreSigpipe = true;
      const ProgramRun quiet = runProgram(words, d, gone);
      EXPECT_EQ(quiet.signal, 0);
      EXPECT_EQ(quiet.status, 2);
      EXPECT_EQ(quiet.errors, "");
      // The work is finished all the same.
      if (words.size() == 1) {
        EXPECT_EQ(pathsIn(d).size(), 301u);
      }
    }
  }
}

// Reasons that need a folder this user may not write: as root, the run drops to nobody.
TEST_F(Shell, PermissionDenied) {
  const auto setUp = [](const std::string& d) {
    gameArchive(d);
    fs::create_directory(d + "/ro");
    chmod(d.c_str(), 0777);
    chmod((d + "/ro").c_str(), 0555);
  };
  RunOptions other;
  other.unprivileged = true;
  // A build in a folder of root's alone (a private temporary folder, say) gives nobody no
  // way to the program: the run could not start, and there is nothing to check.
  const std::string probe = freshDirectory();
  chmod(probe.c_str(), 0777);
  if (getuid() == 0 && runProgram({"--version"}, probe, other).status == 127) {
    GTEST_SKIP() << "nobody may not run " << QUORVEX_PROGRAM;
  }
  const std::string denied = std::strerror(EACCES);
  check({"an output folder without write permission",
         setUp,
         {"--output=ro", "GAME.ALD"},
         2,
         banner() + formatted(texts::archiveHeader, "Convert", "GAME.ALD") +
             line(texts::dashedLine) + formatted(texts::pmsSizeLine, "CG01.PMS", 6, 4, 8) +
             formatted(texts::savedAs, "CG01.BMP") + line(texts::createFailed) +
             line(texts::dashedLine) + formatted(texts::filesCount, 1L),
         "quorvex: ro/CG01.BMP: cannot create: " + denied + "\n",
         {},
         other});
  check({"a folder that cannot be made",
         setUp,
         {"--output=ro/new", "GAME.ALD"},
         2,
         banner(),
         "quorvex: ro/new: cannot create folder: " + denied + "\n",
         {},
         other});
  // A folder that may be searched but not read: its listing finds nothing, nor does a
  // word that names one of its files exactly.
  check({"a folder without read permission",
         [](const std::string& d) {
           fs::create_directory(d + "/hidden");
           writeFile(d + "/hidden/CG.PMS", Bytes(100, 1));
           chmod(d.c_str(), 0777);
           chmod((d + "/hidden").c_str(), 0311);
         },
         {"hidden/CG.PMS"},
         2,
         banner(),
         "quorvex: hidden/CG.PMS: no file matches\n",
         {},
         other});
}
#endif

} // namespace
} // namespace quorvex::testkit
