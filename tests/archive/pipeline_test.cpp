// A run on many workers shows and leaves exactly what a run on one does: the same console
// bytes, the same files with the same bytes, the same files left alone, the same status.
// Each case runs the real program twice, in two scratch directories set up alike, with one
// worker and with sixteen, and compares everything; then it checks what the one-worker run
// must have done.

#include "archive/pipeline.h"
#include "cli/command_line.h"
#include "files/file_layer.h"
#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/scratch.h"
#include "support/test_images.h"
#include "support/vsp_encoder.h"
#include "text/texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvex::testkit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void setWorkers(unsigned workers) {
  const std::string count = std::to_string(workers);
#ifdef _WIN32
  _putenv_s("QUORVEX_JOBS", count.c_str());
#else
  setenv("QUORVEX_JOBS", count.c_str(), 1);
#endif
}

// Every file below the directory, by its path relative to it, with its bytes; a directory
// shows as an entry of its own.
std::map<std::string, Bytes> treeOf(const std::string& directory) {
  std::map<std::string, Bytes> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).generic_string();
    tree[name] = entry.is_directory() ? Bytes{'/'} : readFile(entry.path().string());
  }
  return tree;
}

struct Outcome {
  ProgramRun run;
  std::map<std::string, Bytes> tree;
  std::string directory;
};

class ManyWorkers : public testing::Test {
protected:
  void TearDown() override {
    for (const std::string& directory : directories)
      fs::remove_all(directory);
  }

  // Runs the words with one worker and with sixteen in directories that `setUp` fills,
  // checks that both show and leave the same, and returns the one-worker run.
  Outcome runBoth(const std::vector<std::string>& words,
                  const std::function<void(const std::string&)>& setUp) {
    Outcome outcomes[2];
    const unsigned workers[2] = {1, 16};
    for (int i = 0; i < 2; ++i) {
      outcomes[i].directory = makeScratchDirectory();
      directories.push_back(outcomes[i].directory);
      setUp(outcomes[i].directory);
      setWorkers(workers[i]);
      outcomes[i].run = runProgram(words, outcomes[i].directory);
      outcomes[i].tree = treeOf(outcomes[i].directory);
    }
    EXPECT_EQ(outcomes[0].run.output, outcomes[1].run.output);
    EXPECT_EQ(outcomes[0].run.errors, outcomes[1].run.errors);
    EXPECT_EQ(outcomes[0].run.status, outcomes[1].run.status);
    EXPECT_TRUE(outcomes[0].tree == outcomes[1].tree) << "the files differ";
    return outcomes[0];
  }

  std::vector<std::string> directories;
};

Bytes pms8(int width, int height, std::uint32_t seed) {
  return makePmsFile(structuredImage8(width, height, seed), width, height,
                     randomBytes(768, seed + 1));
}

Bytes vsp256(int width, int height, std::uint32_t seed) {
  return makeVsp256File(structuredImage8(width, height, seed), width, height,
                        randomBytes(768, seed + 1));
}

Bytes cut(Bytes file, std::size_t keep) {
  file.resize(keep);
  return file;
}

// One entry of every kind, damaged entries, two pairs of entries with one output name
// (the later one good, then the later one broken), and an output that cannot be created.
std::vector<AldEntry> mixedEntries() {
  const Bytes planes = randomBytes(4 * 5 * 9, 31);
  std::vector<AldEntry> entries = {
      {"CG01.PMS", pms8(33, 17, 1)},
      {"CG02.PMS", makePmsFile(structuredImage16(21, 13, 2), 21, 13)},
      {"CG03.VSP", vsp256(19, 11, 3)},
      {"CG04.VSP", makeVsp16File(planes, 5, 9, randomBytes(48, 4))},
      {"BROKEN.PMS", cut(pms8(40, 40, 5), 900)},
      {"NOTPMS.PMS", Bytes(64, 0x11)},
      {"TWICE.PMS", pms8(8, 8, 6)},
      {"TWICE.VSP", vsp256(9, 9, 7)},
      {"ONCE.PMS", pms8(12, 3, 8)},
      {"ONCE.VSP", cut(vsp256(30, 30, 9), 820)},
      {"BLOCKED.PMS", pms8(4, 4, 10)},
      {"README.TXT", Bytes{'h', 'i'}},
  };
  for (int i = 0; i < 40; ++i)
    entries.push_back({"MANY" + std::to_string(i) + ".PMS",
                       pms8(16 + i, 9, static_cast<std::uint32_t>(100 + i))});
  return entries;
}

void setUpMixed(const std::string& directory) {
  writeFile(directory + "/MIXED.ALD", makeAld(mixedEntries()));
  fs::create_directory(directory + "/BLOCKED.BMP");
  fs::create_directory(directory + "/BLOCKED.PMS");
}

TEST_F(ManyWorkers, MixedArchiveConvertsAlike) {
  const Outcome o = runBoth({"MIXED.ALD"}, setUpMixed);
  EXPECT_EQ(o.run.status, 2);
  // The later of two same-named entries wins; a broken later one leaves the earlier's.
  const Outcome alone = runBoth({"MIXED.ALD"}, [](const std::string& directory) {
    writeFile(directory + "/MIXED.ALD",
              makeAld({{"TWICE.VSP", vsp256(9, 9, 7)}, {"ONCE.PMS", pms8(12, 3, 8)}}));
  });
  EXPECT_EQ(o.tree.at("TWICE.BMP"), alone.tree.at("TWICE.BMP"));
  EXPECT_EQ(o.tree.at("ONCE.BMP"), alone.tree.at("ONCE.BMP"));
  // The failures stand in their entries' places and the walk goes on.
  const std::string& out = o.run.output;
  EXPECT_NE(out.find(consoleBytes("-> BLOCKED.BMP\n") + line(texts::createFailed)),
            std::string::npos);
  EXPECT_LT(out.find("BROKEN.PMS"), out.find("TWICE.PMS"));
  EXPECT_NE(out.find("MANY39.PMS"), std::string::npos);
  EXPECT_EQ(o.tree.count("BROKEN.BMP"), 0u);
}

TEST_F(ManyWorkers, MixedArchiveExtractsAlike) {
  const Outcome o = runBoth({"/E", "/A", "MIXED.ALD"}, setUpMixed);
  const std::vector<AldEntry> entries = mixedEntries();
  for (const AldEntry& entry : entries) {
    if (entry.name == "BLOCKED.PMS") continue;
    EXPECT_EQ(o.tree.at(entry.name), entry.data) << entry.name;
  }
  EXPECT_NE(o.run.output.find(std::string("BLOCKED.PMS - ") + texts::createFailed),
            std::string::npos);
}

// A.PMS and A.VSP both become A.BMP; the one found later (A.VSP) wins, unless it is broken.
TEST_F(ManyWorkers, LooseFilesOfOneOutputName) {
  const Outcome later = runBoth({"*"}, [](const std::string& directory) {
    writeFile(directory + "/A.PMS", pms8(10, 10, 40));
    writeFile(directory + "/A.VSP", vsp256(7, 5, 41));
    writeFile(directory + "/B.PMS", pms8(3, 3, 42));
  });
  const Outcome vspAlone = runBoth({"A.VSP"}, [](const std::string& directory) {
    writeFile(directory + "/A.VSP", vsp256(7, 5, 41));
  });
  EXPECT_EQ(later.tree.at("A.BMP"), vspAlone.tree.at("A.BMP"));
  EXPECT_EQ(later.run.status, 0);

  const Outcome broken = runBoth({"A.*"}, [](const std::string& directory) {
    writeFile(directory + "/A.PMS", pms8(10, 10, 40));
    writeFile(directory + "/A.VSP", cut(vsp256(7, 5, 41), 810));
  });
  const Outcome pmsAlone = runBoth({"A.PMS"}, [](const std::string& directory) {
    writeFile(directory + "/A.PMS", pms8(10, 10, 40));
  });
  EXPECT_EQ(broken.tree.at("A.BMP"), pmsAlone.tree.at("A.BMP"));
  EXPECT_NE(broken.run.output.find(formatted(texts::dataBroken, "A.VSP")), std::string::npos);
}

// An entry named like the archive it is in is refused, and the archive stays whole.
TEST_F(ManyWorkers, OutputNamedLikeTheArchive) {
  const Bytes archive = makeAld({{"CG01.PMS", pms8(6, 6, 50)}, {"SELF.ALD", Bytes(300, 0x42)}});
  const Outcome o = runBoth({"/E", "/A", "SELF.ALD"}, [&](const std::string& directory) {
    writeFile(directory + "/SELF.ALD", archive);
  });
  EXPECT_EQ(o.tree.at("SELF.ALD"), archive);
  EXPECT_NE(o.run.output.find(std::string("SELF.ALD - ") + texts::createFailed), std::string::npos);
}

// Each archive is finished before the next file is opened, and a later word's search
// comes after the earlier words: what OUTER.ALD extracts is what the later words read.
TEST_F(ManyWorkers, LaterArchivesAndWordsSeeWhatEarlierOnesExtracted) {
  const Bytes inner = makeAld({{"DEEP.PMS", pms8(5, 4, 60)}});
  const Bytes staleInner = makeAld({{"STALE.PMS", pms8(5, 4, 61)}});
  const Bytes outer =
      makeAld({{"INNER.ALD", inner}, {"PINNER.ALD", inner}, {"CG.PMS", pms8(4, 4, 62)}});
  const Outcome o =
      runBoth({"/E", "/A", "*.ALD", "/L", "INNER.ALD", "N*.ALD"}, [&](const std::string& d) {
        writeFile(d + "/OUTER.ALD", outer);
        // Matched by the first pattern after OUTER.ALD, and replaced by it before it is read.
        writeFile(d + "/PINNER.ALD", staleInner);
      });
  EXPECT_EQ(o.tree.at("INNER.ALD"), inner);
  EXPECT_EQ(o.tree.at("PINNER.ALD"), inner);
  // PINNER.ALD was read as OUTER.ALD left it.
  EXPECT_EQ(o.tree.count("DEEP.PMS"), 1u);
  EXPECT_EQ(o.tree.count("STALE.PMS"), 0u);
  const std::string& out = o.run.output;
  // The listing of the extracted archive shows its own entry, not a stale one.
  const std::size_t listing = out.find("Listing of archive : INNER.ALD");
  ASSERT_NE(listing, std::string::npos);
  EXPECT_NE(out.find("DEEP.PMS", listing), std::string::npos);
  // N*.ALD matches nothing before the run and nothing after: it prints nothing on standard
  // output, and says so on standard error.
  EXPECT_EQ(o.run.status, 2);
  EXPECT_EQ(o.run.errors, consoleBytes("quorvex: N*.ALD: no file matches\n"));
}

// Archives flow into one another: the next file a pattern found is opened once the work
// that writes it is in place, and only then. FIRST.ALD extracts the loose picture and the
// archive found after it, last of its many entries; THIRD.ALD extracts over FIRST.ALD, which
// it may once FIRST.ALD's entries are all in place.
TEST_F(ManyWorkers, TheNextFileWaitsOnlyForTheWorkThatWritesIt) {
  const Bytes freshPicture = pms8(50, 40, 70);
  const Bytes freshSecond = makeAld({{"DEEP.PMS", pms8(5, 4, 71)}});
  const Bytes overFirst = makeAld({{"OVER.PMS", pms8(6, 6, 72)}});
  std::vector<AldEntry> firstEntries;
  for (int i = 0; i < 40; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    name += ".PMS";
    firstEntries.push_back({name, pms8(300, 120, static_cast<std::uint32_t>(700 + i))});
  }
  firstEntries.push_back({"LOOSE.PMS", freshPicture});
  firstEntries.push_back({"SECOND.ALD", freshSecond});
  const Bytes first = makeAld(firstEntries);
  const Outcome o = runBoth({"/E", "/A", "*"}, [&](const std::string& d) {
    writeFile(d + "/FIRST.ALD", first);
    writeFile(d + "/LOOSE.PMS", pms8(30, 30, 73));
    writeFile(d + "/SECOND.ALD", makeAld({{"STALE.PMS", pms8(5, 4, 74)}}));
    writeFile(d + "/THIRD.ALD", makeAld({{"FIRST.ALD", overFirst}}));
  });
  const Outcome fresh = runBoth(
      {"LOOSE.PMS"}, [&](const std::string& d) { writeFile(d + "/LOOSE.PMS", freshPicture); });
  EXPECT_EQ(o.run.status, 0);
  EXPECT_EQ(o.tree.at("LOOSE.BMP"), fresh.tree.at("LOOSE.BMP"));
  EXPECT_EQ(o.tree.count("DEEP.PMS"), 1u);
  EXPECT_EQ(o.tree.count("STALE.PMS"), 0u);
  EXPECT_EQ(o.tree.at("FIRST.ALD"), overFirst);
  EXPECT_EQ(o.tree.count("F39.PMS"), 1u);
}

// Loose pictures given one word each flow like the matches of one pattern; a word whose
// search might find a file that earlier words are still writing waits for them, so that it
// finds what a run on one worker finds: "*" after A.PMS finds A.BMP (and says it is no
// archive), a word naming B.BMP finds it, and "*.tmp" finds no temporary file.
TEST_F(ManyWorkers, LooseWordsFlowAndWaitOnlyForWhatTheyMayFind) {
  const auto pictureName = [](int i) {
    std::string name = "P";
    name += std::to_string(i);
    name += ".PMS";
    return name;
  };
  const auto setUp = [&](const std::string& d) {
    for (int i = 0; i < 40; ++i)
      writeFile(d + "/" + pictureName(i), pms8(300 + i, 40, static_cast<std::uint32_t>(300 + i)));
    writeFile(d + "/A.PMS", pms8(200, 50, 7));
    writeFile(d + "/B.PMS", pms8(180, 60, 8));
  };
  std::vector<std::string> words;
  for (int i = 0; i < 40; ++i)
    words.push_back(pictureName(i));
  const std::vector<std::string> hazards[] = {
      {"A.PMS", "*"}, {"B.PMS", "b.bmp"}, {"A.PMS", "*.tmp"}, {"A.PMS", ".q*"}};
  for (const std::vector<std::string>& hazard : hazards) {
    std::vector<std::string> all = words;
    all.insert(all.end(), hazard.begin(), hazard.end());
    all.push_back("P1.PMS"); // and on after the wait
    const Outcome o = runBoth(all, setUp);
    const std::string& out = o.run.output;
    SCOPED_TRACE(hazard[1]);
    // Every hazard word finds a BMP file, which is no archive, or nothing at all.
    EXPECT_EQ(o.run.status, 2);
    EXPECT_EQ(o.tree.count("P39.BMP"), 1u);
    if (hazard[1] == "*") {
      EXPECT_NE(out.find(formatted(texts::notAnArchive, "A.BMP")), std::string::npos);
      EXPECT_NE(out.find(formatted(texts::notAnArchive, "P39.BMP")), std::string::npos);
    } else if (hazard[1] == "b.bmp") {
      // The search finds B.BMP under its own case.
      EXPECT_NE(out.find(formatted(texts::notAnArchive, "B.BMP")), std::string::npos);
    } else {
      EXPECT_EQ(out.find(".tmp"), std::string::npos);
      EXPECT_EQ(out.find(".quorvex"), std::string::npos);
      EXPECT_EQ(o.run.errors, consoleBytes("quorvex: " + hazard[1] + ": no file matches\n"));
    }
  }
}

// Loose files are read by their own jobs, on the workers: one that cannot be read (held
// open for writing), one far larger than the pictures before it, an empty one and a cut one
// tell and leave what a run on one worker does, each in its own place.
TEST_F(ManyWorkers, LooseFilesReadByTheirJobsTellInTheirPlaces) {
  std::vector<FileHandle> held;
  const auto picture = [](int i) {
    std::string name = "P";
    name += std::to_string(i);
    name += ".PMS";
    return name;
  };
  const auto setUp = [&](const std::string& d) {
    for (int i = 0; i < 12; ++i)
      writeFile(d + "/" + picture(i), pms8(40 + i, 30, static_cast<std::uint32_t>(500 + i)));
    writeFile(d + "/BIG.PMS", makePmsFile(structuredImage16(1100, 800, 9), 1100, 800));
    writeFile(d + "/EMPTY.VSP", {});
    writeFile(d + "/CUT.PMS", cut(pms8(60, 60, 11), 700));
    writeFile(d + "/HELD.PMS", pms8(20, 20, 12));
    held.push_back(createForWrite(d + "/HELD.PMS"));
    ASSERT_TRUE(held.back().isValid());
  };
  std::vector<std::string> words;
  for (int i = 0; i < 6; ++i)
    words.push_back(picture(i));
  words.insert(words.end(), {"HELD.PMS", "BIG.PMS", "P6.PMS", "EMPTY.VSP", "CUT.PMS"});
  for (int i = 7; i < 12; ++i)
    words.push_back(picture(i));
  const Outcome o = runBoth(words, setUp);
  for (const FileHandle file : held)
    closeFile(file);
  const std::string& out = o.run.output;
  EXPECT_EQ(o.run.status, 2);
  const std::size_t heldAt = out.find(formatted(texts::cannotOpen, "HELD.PMS"));
  ASSERT_NE(heldAt, std::string::npos);
  EXPECT_LT(out.find("P5.PMS"), heldAt);
  EXPECT_LT(heldAt, out.find("BIG.PMS"));
  EXPECT_NE(o.run.errors.find("HELD.PMS: cannot open"), std::string::npos);
  EXPECT_EQ(o.tree.count("HELD.BMP"), 0u);
  ASSERT_EQ(o.tree.count("BIG.BMP"), 1u);
  EXPECT_EQ(o.tree.at("BIG.BMP").size(), 54u + 1100u * 3u * 800u);
  EXPECT_EQ(o.tree.count("CUT.BMP"), 0u);
  EXPECT_EQ(o.tree.count("EMPTY.BMP"), 0u);
  EXPECT_EQ(o.tree.count("P11.BMP"), 1u);
}

// A search waits only for the outputs of work handed in and not yet delivered: with one
// worker each job is delivered as it is handed in; with four, at most sixteen are in flight,
// so the first of forty pictures is in place while a later one may still be to come (one
// read from a pipe that nobody writes yet, surely).
TEST(SearchMustWait, ForTheOutputsOfWorkNotYetDelivered) {
  const std::string directory = makeScratchDirectory();
  const Bytes picture = pms8(30, 20, 3);
  const auto name = [](int i, const char* extension) {
    std::string made = "P";
    made += std::to_string(i);
    made += extension;
    return made;
  };
  for (int i = 0; i < 40; ++i)
    writeFile(directory + "/" + name(i, ".PMS"), picture);
  RunSettings settings;
  settings.outputFolder = directory;
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    const PipelineHandle pipeline = startPipeline(workers);
    EXPECT_FALSE(searchMustWait(*pipeline, "*"));
    for (int i = 0; i < 40; ++i) {
      convertLooseImage(directory + "/" + name(i, ".PMS"), picture.size(), NameKind::Pms, settings,
                        *pipeline);
    }
    EXPECT_FALSE(searchMustWait(*pipeline, "p0.bmp"));
#ifndef _WIN32
    // (Windows's search matches short names too: any pattern may find anything there.)
    EXPECT_FALSE(searchMustWait(*pipeline, "*.PMS"));
    if (workers > 1) {
      const std::string pipe = directory + "/Q.PMS";
      ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
      convertLooseImage(pipe, 0, NameKind::Pms, settings, *pipeline);
      EXPECT_TRUE(searchMustWait(*pipeline, "q.bmp"));
      EXPECT_TRUE(searchMustWait(*pipeline, "*"));
      EXPECT_FALSE(searchMustWait(*pipeline, "p0.bmp"));
      // The worker's open of the pipe returns once this one is made.
      const int writer = open(pipe.c_str(), O_WRONLY);
      EXPECT_GE(writer, 0);
      close(writer);
    }
#endif
    finishPipeline(*pipeline);
    EXPECT_FALSE(searchMustWait(*pipeline, "*"));
    EXPECT_TRUE(fs::exists(directory + "/P39.BMP"));
    for (int i = 0; i < 40; ++i)
      fs::remove(directory + "/" + name(i, ".BMP"));
  }
  fs::remove_all(directory);
}

// Help after some archives: everything before it is finished and printed first, and the
// failures among them still count.
TEST_F(ManyWorkers, HelpAfterArchives) {
  const Outcome o = runBoth({"MIXED.ALD", "/H", "MIXED.ALD"}, setUpMixed);
  EXPECT_EQ(o.run.status, 2);
  const std::string& out = o.run.output;
  ASSERT_GE(out.size(), usage().size());
  EXPECT_EQ(out.substr(out.size() - usage().size()), usage());
  EXPECT_NE(out.find("MANY39.PMS"), std::string::npos);
  EXPECT_EQ(o.tree.count("MANY39.BMP"), 1u);
  const Outcome unknown = runBoth({"MIXED.ALD", "/X"}, setUpMixed);
  EXPECT_EQ(unknown.run.status, statusUnknownOption);
  EXPECT_EQ(unknown.tree, o.tree);
}

} // namespace
} // namespace quorvex::testkit
