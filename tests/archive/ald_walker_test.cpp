#include "archive/ald_table.h"
#include "archive/ald_walker.h"
#include "support/console_capture.h"
#include "support/pms_encoder.h"
#include "support/scratch.h"
#include "support/test_images.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>

namespace quorvex::testkit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Walker : public ScratchTest {};

std::string listingHead(const std::string& path, const char* mode = "Listing") {
  return formatted(texts::archiveHeader, mode, path.c_str()) + line(texts::listingColumns) +
         line(texts::dashedLine);
}

std::string tail(long files) {
  return line(texts::dashedLine) + formatted(texts::filesCount, files);
}

const std::vector<AldEntry> mixedEntries = {
    {"CG01.PMS", Bytes(300, 1)}, {"SCRIPT.DAT", Bytes(20, 2)}, {"LONGERNAME01.VSP", Bytes(5, 3)},
    {"EMPTY.PMS", {}},           {"CG.PMS.OLD", Bytes(7, 4)},
};

TEST_F(Walker, ListingShowsImageEntriesOrEveryEntryUnderA) {
  writeFile(at("GAME.ALD"), makeAld(mixedEntries));
  const std::string imagesOnly =
      listingHead("GAME.ALD") + formatted(texts::listedEntry, "CG01.PMS", 300L) +
      formatted(texts::listedEntry, "LONGERNAME01.VSP", 5L) +
      formatted(texts::listedEntry, "EMPTY.PMS", 0L) + tail(3) + formatted(texts::bytesTotal, 305L);
  ProgramRun result = run({"/L", "GAME.ALD"});
  EXPECT_EQ(result.output, banner() + imagesOnly);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output.find(consoleBytes("LONGERNAME01.VSP        5\n")) != std::string::npos,
            true);

  result = run({"-l", "/a", "GAME.ALD"});
  EXPECT_EQ(result.output, banner() + listingHead("GAME.ALD") +
                               formatted(texts::listedEntry, "CG01.PMS", 300L) +
                               formatted(texts::listedEntry, "SCRIPT.DAT", 20L) +
                               formatted(texts::listedEntry, "LONGERNAME01.VSP", 5L) +
                               formatted(texts::listedEntry, "EMPTY.PMS", 0L) +
                               formatted(texts::listedEntry, "CG.PMS.OLD", 7L) + tail(5) +
                               formatted(texts::bytesTotal, 332L));
}

// The columns as they stand on the console, written out once by hand.
TEST_F(Walker, ListingColumnsAndTotalsAreByteExact) {
  writeFile(at("G.ALD"), makeAld({{"A.PMS", Bytes(3, 1)}, {"B.VSP", Bytes(12345, 1)}}));
  EXPECT_EQ(run({"/L", "G.ALD"}).output.substr(banner().size()),
            consoleBytes("Listing of archive : G.ALD\n"
                         "    Name       Size\n"
                         "------------ --------\n"
                         "A.PMS               3\n"
                         "B.VSP           12345\n"
                         "------------ --------\n"
                         "         2 files\n"
                         "     12348 bytes\n"));
}

// The byte total is a 32-bit signed value and wraps as one.
TEST_F(Walker, ByteTotalWrapsAt32Bits) {
  Bytes archive = makeAld({{"A.PMS", {}}, {"B.PMS", {}}});
  for (const std::size_t at : {std::size_t{256}, std::size_t{512}}) {
    const Bytes header = entryHeaderBytes(at == 256 ? "A.PMS" : "B.PMS", 0x7FFFFFFF);
    std::copy(header.begin(), header.end(), archive.begin() + static_cast<std::ptrdiff_t>(at));
  }
  writeFile(at("W.ALD"), archive);
  EXPECT_NE(run({"/L", "W.ALD"}).output.find(consoleBytes("        -2 bytes\n")),
            std::string::npos);
}

TEST_F(Walker, ExtractWithoutATakesOnlyImageEntries) {
  writeFile(at("GAME.ALD"), makeAld(mixedEntries));
  const ProgramRun result = run({"/E", "GAME.ALD"});
  std::string expected = listingHead("GAME.ALD", "Extract");
  for (const char* name : {"CG01.PMS", "LONGERNAME01.VSP", "EMPTY.PMS"}) {
    expected += formatted(texts::extractingEntry, name) + line(texts::extracted);
  }
  EXPECT_EQ(result.output, banner() + expected + tail(3));
  EXPECT_EQ(readFile(at("EMPTY.PMS")), Bytes{}); // a zero-size entry is an empty file
  EXPECT_TRUE(fs::exists(at("EMPTY.PMS")));
  EXPECT_FALSE(fs::exists(at("SCRIPT.DAT")));
  EXPECT_FALSE(fs::exists(at("CG.PMS.OLD")));
}

TEST_F(Walker, ExtractWritesEntriesByteForByte) {
  writeFile(at("GAME.ALD"), makeAld(mixedEntries));
  ProgramRun result = run({"/E", "/A", "GAME.ALD"});
  std::string expected = listingHead("GAME.ALD", "Extract");
  for (const AldEntry& entry : mixedEntries) {
    expected += formatted(texts::extractingEntry, entry.name.c_str()) + line(texts::extracted);
  }
  EXPECT_EQ(result.output, banner() + expected + tail(5));
  for (const AldEntry& entry : mixedEntries) {
    EXPECT_TRUE(fs::exists(at(entry.name))) << entry.name;
    EXPECT_EQ(readFile(at(entry.name)), entry.data) << entry.name;
  }
}

TEST_F(Walker, ExtractWritesOnlyTheLastComponentOfStoredNames) {
  const Bytes kanji = {0x95, 0x5C, '.', 'P', 'M', 'S'}; // the second byte is 0x5C
  writeFile(at("GAME.ALD"), makeAld({{"sub\\deep\\A.PMS", Bytes(3, 1)},
                                     {"../B.PMS", Bytes(3, 2)},
                                     {"C:C.PMS", Bytes(3, 3)},
                                     {std::string(kanji.begin(), kanji.end()), Bytes(3, 4)},
                                     {"dir\\", Bytes(3, 5)}}));
  fs::create_directory(at("work"));
  writeFile(at("work/GAME.ALD"), readFile(at("GAME.ALD")));
  const ProgramRun result = runProgram({"/E", "/A", "GAME.ALD"}, at("work"));
  EXPECT_EQ(readFile(at("work/A.PMS")), Bytes(3, 1));
  EXPECT_EQ(readFile(at("work/B.PMS")), Bytes(3, 2));
  EXPECT_EQ(readFile(at("work/C.PMS")), Bytes(3, 3));
  // The character's 0x5C is no separator: the file is 表.PMS, in UTF-8 under the C.UTF-8
  // locale of the runs, in UTF-16 on Windows whatever its code page.
  const fs::path kanjiFile = fs::path(at("work")) / fs::path(u8"\u8868.PMS");
  EXPECT_EQ(readFile(kanjiFile), Bytes(3, 4));
  EXPECT_FALSE(fs::exists(at("B.PMS")));
  // A name that ends in a separator has no file name left: it cannot be created.
  EXPECT_NE(
      result.output.find(formatted(texts::extractingEntry, "dir\\") + line(texts::createFailed)),
      std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(at("work")), {}), 5);
}

// Without share modes the entry GAME.ALD would truncate the archive being walked.
TEST_F(Walker, ExtractingAnEntryNamedLikeTheArchiveKeepsTheArchive) {
  const Bytes archive = makeAld({{"GAME.ALD", Bytes(10, 1)}, {"X.PMS", Bytes(4, 2)}});
  writeFile(at("GAME.ALD"), archive);
  const ProgramRun result = run({"/E", "/A", "GAME.ALD"});
  EXPECT_EQ(result.output,
            banner() + listingHead("GAME.ALD", "Extract") +
                formatted(texts::extractingEntry, "GAME.ALD") + line(texts::createFailed) +
                formatted(texts::extractingEntry, "X.PMS") + line(texts::extracted) + tail(2));
  EXPECT_EQ(readFile(at("GAME.ALD")), archive);
  EXPECT_EQ(readFile(at("X.PMS")), Bytes(4, 2));
}

TEST_F(Walker, ConvertSkipsNonImagesAndEmptyImagesWithoutCounting) {
  writeFile(at("GAME.ALD"), makeAld({{"SCRIPT.DAT", Bytes(20, 2)}, {"EMPTY.PMS", {}}}));
  const ProgramRun result = run({"/A", "/B", "GAME.ALD"});
  EXPECT_EQ(result.output, banner() + formatted(texts::archiveHeader, "Convert", "GAME.ALD") +
                               line(texts::dashedLine) + tail(0));
}

// Entry k is handled only when value k + 1 of the table is nonzero.
TEST_F(Walker, PointerTableQuirks) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> values; // values 1.. of the table; value 0 is T = 1
    std::string rows;
    long count;
    long total;
  };
  // The table's first 256 bytes, A.PMS at position 1 (byte 256), B.PMS at position 2.
  const std::vector<Case> cases = {
      {"one value then zeros", {1}, "", 0, 0},
      {"the last nonzero value is no entry",
       {1, 2},
       formatted(texts::listedEntry, "A.PMS", 3L),
       1,
       3},
      {"positions need not rise",
       {2, 1, 3},
       formatted(texts::listedEntry, "B.PMS", 4L) + formatted(texts::listedEntry, "A.PMS", 3L),
       2,
       7},
      // Entry 1's own value is 0, so its header is read from byte 0: no name, and a size
      // made of the table's bytes 4 to 7 (00 00 02 00).
      {"a zero value before a nonzero one",
       {0, 2},
       formatted(texts::listedEntry, "", 0x20000L),
       1,
       0x20000},
  };
  for (const Case& c : cases) {
    Bytes archive(3 * 256, 0);
    archive[0] = 1;
    for (std::size_t k = 0; k < c.values.size(); ++k)
      archive[3 * (k + 1)] = c.values[k];
    const Bytes headerA = entryHeaderBytes("A.PMS", 3), headerB = entryHeaderBytes("B.PMS", 4);
    std::copy(headerA.begin(), headerA.end(), archive.begin() + 256);
    std::copy(headerB.begin(), headerB.end(), archive.begin() + 512);
    writeFile(at("T.ALD"), archive);
    EXPECT_EQ(run({"/L", "/A", "T.ALD"}).output, banner() + listingHead("T.ALD") + c.rows +
                                                     tail(c.count) +
                                                     formatted(texts::bytesTotal, c.total))
        << c.what;
  }
}

TEST_F(Walker, EmptyTableVisitsNoEntry) {
  writeFile(at("T.ALD"), Bytes{0, 0, 0, 1, 0, 0});
  EXPECT_EQ(run({"/L", "T.ALD"}).output,
            banner() + listingHead("T.ALD") + tail(0) + formatted(texts::bytesTotal, 0L));
  EXPECT_NE(tail(0).find(consoleBytes("         0 files\n")), std::string::npos);
}

TEST_F(Walker, DamagedArchivesAreReportedAndTheRunGoesOn) {
  writeFile(at("EMPTY.ALD"), {});
  writeFile(at("LONG.ALD"), Bytes{9, 0, 0, 0}); // a table of 9 * 256 bytes in a 4-byte file
  writeFile(at("GOOD.ALD"), makeAld({{"A.PMS", Bytes(3, 1)}}));
  const ProgramRun result = run({"/L", "EMPTY.ALD", "LONG.ALD", "GOOD.ALD", "MISSING.ALD"});
  EXPECT_EQ(result.output, banner() + formatted(texts::dataBroken, "EMPTY.ALD") +
                               formatted(texts::dataBroken, "LONG.ALD") + listingHead("GOOD.ALD") +
                               formatted(texts::listedEntry, "A.PMS", 3L) + tail(1) +
                               formatted(texts::bytesTotal, 3L));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(
      result.errors,
      consoleBytes("quorvex: EMPTY.ALD: damaged archive: its pointer table lies past its end\n"
                   "quorvex: LONG.ALD: damaged archive: its pointer table lies past its end\n"
                   "quorvex: MISSING.ALD: no file matches\n"));
}

TEST_F(Walker, EntriesPastTheEndOfTheArchive) {
  // Entry 1 claims more data than the archive holds, entry 2 a negative size, and entry 3's
  // header lies past the end of the file.
  Bytes archive =
      makeAld({{"BIG.PMS", Bytes(8, 1)}, {"NEG.PMS", Bytes(8, 2)}, {"OK.PMS", Bytes(8, 3)}});
  const Bytes big = entryHeaderBytes("BIG.PMS", 0x7FFFFFF0);
  const Bytes negative = entryHeaderBytes("NEG.PMS", -5);
  std::copy(big.begin(), big.end(), archive.begin() + 256);
  std::copy(negative.begin(), negative.end(), archive.begin() + 512);
  Bytes withLostEntry = archive;
  withLostEntry[3 * 4] =
      0x40; // value 4 makes entry 3 visited; give entry 3 a position past the end
  withLostEntry[3 * 3] = 0x30;
  writeFile(at("T.ALD"), withLostEntry);

  ProgramRun result = run({"/L", "T.ALD"});
  EXPECT_EQ(result.output, banner() + listingHead("T.ALD") +
                               formatted(texts::listedEntry, "BIG.PMS", 0x7FFFFFF0L) +
                               formatted(texts::listedEntry, "NEG.PMS", -5L) +
                               formatted(texts::dataBroken, "T.ALD") + tail(2) +
                               formatted(texts::bytesTotal, static_cast<long>(0x7FFFFFF0 - 5)));
  result = run({"/E", "T.ALD"});
  EXPECT_EQ(result.output, banner() + listingHead("T.ALD", "Extract") +
                               formatted(texts::dataBroken, "BIG.PMS") +
                               formatted(texts::dataBroken, "NEG.PMS") +
                               formatted(texts::dataBroken, "T.ALD") + tail(0));
  EXPECT_FALSE(fs::exists(at("BIG.PMS")));
  result = run({"T.ALD"});
  EXPECT_EQ(result.output, banner() + formatted(texts::archiveHeader, "Convert", "T.ALD") +
                               line(texts::dashedLine) + formatted(texts::dataBroken, "BIG.PMS") +
                               formatted(texts::dataBroken, "NEG.PMS") +
                               formatted(texts::dataBroken, "T.ALD") + tail(0));
}

// The walker reads its archive through a byte source: from memory it prints and writes
// exactly what it does from the file, on one worker and on several, whole or cut short.
TEST_F(Walker, AWalkOverBytesInMemoryIsTheWalkOverTheFile) {
  const Bytes whole =
      makeAld({{"A.PMS", makePmsFile(structuredImage8(9, 5, 1), 9, 5, Bytes(768, 7))},
               {"B.DAT", Bytes(40, 2)},
               {"C.PMS", makePmsFile(structuredImage8(4, 3, 2), 4, 3, Bytes(768, 9))}});
  const fs::path before = fs::current_path();
  fs::current_path(directory);
  const auto filesHere = [] {
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
      files[entry.path().filename().string()] = readFile(entry.path().string());
    for (auto it = files.begin(); it != files.end();)
      it = it->first == "GAME.ALD" ? files.erase(it) : std::next(it);
    return files;
  };
  RunSettings settings;
  settings.cgOnly = false;
  for (const std::size_t cut : {whole.size(), whole.size() - 10, std::size_t{5}}) {
    const Bytes archive(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    writeFile("GAME.ALD", archive);
    for (const ArchiveMode mode :
         {ArchiveMode::Convert, ArchiveMode::Extract, ArchiveMode::Listing}) {
      for (const unsigned workers : {1u, 4u}) {
        std::string fromFile, fromMemory;
        std::map<std::string, Bytes> fileOutputs, memoryOutputs;
        {
          const PipelineHandle pipeline = startPipeline(workers);
          fromFile = consoleOutputOf([&] {
            walkArchive("GAME.ALD", mode, settings, *pipeline);
            finishPipeline(*pipeline);
          });
        }
        fileOutputs = filesHere();
        for (const auto& [name, bytes] : fileOutputs)
          fs::remove(name);
        {
          const PipelineHandle pipeline = startPipeline(workers);
          fromMemory = consoleOutputOf([&] {
            walkArchiveBytes(memoryBytes(archive), "GAME.ALD", mode, settings, *pipeline);
          });
        }
        memoryOutputs = filesHere();
        for (const auto& [name, bytes] : memoryOutputs)
          fs::remove(name);
        const std::string what = "cut " + std::to_string(cut) + " mode " +
                                 std::to_string(static_cast<int>(mode)) + " workers " +
                                 std::to_string(workers);
        EXPECT_EQ(fromMemory, fromFile) << what;
        EXPECT_EQ(memoryOutputs, fileOutputs) << what;
        if (cut == whole.size() && mode != ArchiveMode::Listing) {
          EXPECT_FALSE(fileOutputs.empty()) << what;
        }
      }
    }
  }
  fs::current_path(before);
}

// Bytes in memory whose reads fail where they touch one range: an archive cut or changed
// under the run, there, after its walk found the entry whole.
struct FailingBytes {
  std::span<const std::uint8_t> bytes;
  std::int64_t failFrom = 0;
  std::int64_t failTo = 0;
};

bool readFailing(const void* context, std::int64_t offset, std::span<std::uint8_t> into) {
  const FailingBytes& source = *static_cast<const FailingBytes*>(context);
  const std::int64_t end = offset + static_cast<std::int64_t>(into.size());
  if (offset < source.failTo && end > source.failFrom) return false;
  std::copy_n(source.bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
              into.begin());
  return true;
}

// The table of an archive with entry 2 named twice: pointers 1, 2, 2, 3 and the end.
Bytes withSecondEntryTwice(Bytes archive) {
  std::uint32_t values[5];
  for (std::size_t k = 0; k < 5; ++k)
    values[k] = static_cast<std::uint32_t>(archive[3 * k] | archive[3 * k + 1] << 8 |
                                           archive[3 * k + 2] << 16);
  const std::uint32_t table[6] = {values[0], values[1], values[2], values[2], values[3], values[4]};
  for (std::size_t k = 0; k < 6; ++k)
    for (std::size_t i = 0; i < 3; ++i)
      archive[3 * k + i] = static_cast<std::uint8_t>(table[k] >> (8 * i));
  return archive;
}

// A header read brings the first bytes of the entry's data along: as many as the entry and
// the archive hold, up to the buffer; the header alone where they fail.
TEST(EntryHeaderRead, BringsTheFirstDataBytesAlong) {
  Bytes data(3000);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  const Bytes archive = makeAld({{"BIG.PMS", data}, {"SMALL.PMS", Bytes(7, 9)}});
  const std::int64_t first = 256 * archive[3];
  const std::int64_t second = 256 * archive[6];
  const Bytes cutInFirst(archive.begin(),
                         archive.begin() + static_cast<std::ptrdiff_t>(first + 32 + 100));
  struct Case {
    const Bytes& bytes;
    std::int64_t position;
    std::size_t room;
    std::size_t got;
  };
  for (const Case& c : {Case{archive, first, 1024, 1024}, Case{archive, first, 10, 10},
                        Case{archive, second, 1024, 7}, Case{cutInFirst, first, 1024, 100}}) {
    Bytes head(c.room, 0xEE);
    std::size_t headSize = 99;
    const std::optional<EntryHeader> header =
        readEntryHeader(memoryBytes(c.bytes), c.position, head, headSize);
    ASSERT_TRUE(header) << c.position;
    const std::optional<EntryHeader> alone = readEntryHeader(memoryBytes(c.bytes), c.position);
    ASSERT_TRUE(alone);
    EXPECT_EQ(header->dataSize, alone->dataSize);
    EXPECT_EQ(header->name, alone->name);
    ASSERT_EQ(headSize, c.got) << c.position;
    const auto from = c.bytes.begin() + static_cast<std::ptrdiff_t>(c.position + 32);
    EXPECT_TRUE(std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(c.got), from));
  }
  // No header past the end; a failing read past the header gives the header alone.
  Bytes head(1024);
  std::size_t headSize = 99;
  EXPECT_FALSE(readEntryHeader(memoryBytes(cutInFirst),
                               static_cast<std::int64_t>(cutInFirst.size()) - 31, head, headSize));
  FailingBytes failing{archive, first + 40, first + 41};
  const ByteSource source{&failing, static_cast<std::int64_t>(archive.size()), readFailing};
  const std::optional<EntryHeader> header = readEntryHeader(source, first, head, headSize);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->dataSize, 3000);
  EXPECT_EQ(headSize, 0u);
}

// An entry whose data its job cannot read when it runs is told in its place, as one the
// archive does not hold, and leaves the count; a second pointer to it reads it again and
// fails alike. The other entries are done as if it were not there, on one worker or four.
TEST_F(Walker, AnEntryThatItsJobCannotReadIsToldInItsPlace) {
  const Bytes a = makePmsFile(structuredImage8(9, 5, 1), 9, 5, Bytes(768, 7));
  const Bytes b = makePmsFile(structuredImage8(7, 6, 2), 7, 6, Bytes(768, 8));
  const Bytes c = makePmsFile(structuredImage8(4, 3, 3), 4, 3, Bytes(768, 9));
  const Bytes archive = withSecondEntryTwice(makeAld({{"A.PMS", a}, {"B.PMS", b}, {"C.PMS", c}}));
  const Bytes withoutB = makeAld({{"A.PMS", a}, {"C.PMS", c}});
  // B's data: after its header, which the table's second value places.
  const std::int64_t bHeader = 256 * (archive[6] | archive[7] << 8 | archive[8] << 16);
  FailingBytes failing{archive, bHeader + 32, bHeader + 32 + static_cast<std::int64_t>(b.size())};
  const ByteSource source{&failing, static_cast<std::int64_t>(archive.size()), readFailing};
  const fs::path before = fs::current_path();
  fs::current_path(directory);
  // Captured in this process, before any text mode of the C runtime: "\n" alone.
  const auto inProcess = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  const std::string failure =
      std::string("quorvex: GAME.ALD: B.PMS: ") + texts::errorDamagedEntry + "\n";
  for (const ArchiveMode mode : {ArchiveMode::Convert, ArchiveMode::Extract}) {
    RunSettings settings;
    std::string clean;
    {
      const PipelineHandle pipeline = startPipeline(1);
      clean = consoleOutputOf(
          [&] { walkArchiveBytes(memoryBytes(withoutB), "GAME.ALD", mode, settings, *pipeline); });
    }
    std::string expected = clean;
    const std::size_t cAt = expected.find("C.PMS");
    ASSERT_NE(cAt, std::string::npos);
    expected.insert(cAt, inProcess(formatted(texts::dataBroken, "B.PMS") +
                                   formatted(texts::dataBroken, "B.PMS")));
    for (const unsigned workers : {1u, 4u}) {
      const PipelineHandle pipeline = startPipeline(workers);
      testing::internal::CaptureStderr();
      const std::string shown =
          consoleOutputOf([&] { walkArchiveBytes(source, "GAME.ALD", mode, settings, *pipeline); });
      const std::string errors = testing::internal::GetCapturedStderr();
      const std::string what =
          "mode " + std::to_string(static_cast<int>(mode)) + " workers " + std::to_string(workers);
      EXPECT_EQ(shown, expected) << what;
      EXPECT_EQ(errors, failure + failure) << what;
      EXPECT_EQ(failuresOf(*pipeline), 2u) << what;
      EXPECT_FALSE(fs::exists("B.PMS") || fs::exists("B.BMP")) << what;
      EXPECT_TRUE(fs::exists(mode == ArchiveMode::Convert ? "C.BMP" : "C.PMS")) << what;
    }
  }
  fs::current_path(before);
}

} // namespace
} // namespace quorvex::testkit
