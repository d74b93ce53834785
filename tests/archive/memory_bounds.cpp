// Headers that claim huge sizes never lead to huge blocks: every size is checked before
// anything is obtained (an entry's data against the bytes the archive holds, a BMP file
// image and a WorkBuffer against largestBlock), so the memory that a walk takes is bounded
// by its largest real entry and that entry's output.
//
// This is a binary of its own: it replaces the global operator new to see the largest
// request and the most memory held at once during a walk.

#include "archive/ald_walker.h"
#include "cli/command_line.h"
#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEX_SANITIZED 1
#endif

namespace {

// The blocks live behind a small header that remembers their size.
constexpr std::size_t headerSize = alignof(std::max_align_t);
std::atomic<bool> measuring{false};
std::atomic<std::size_t> largestRequest{0};
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> mostHeld{0};

void* obtain(std::size_t size) {
  void* block = std::malloc(size + headerSize);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  if (measuring) {
    std::size_t largest = largestRequest;
    while (size > largest && !largestRequest.compare_exchange_weak(largest, size)) {
    }
    const std::size_t now = held += size;
    std::size_t most = mostHeld;
    while (now > most && !mostHeld.compare_exchange_weak(most, now)) {
    }
  } else {
    held += size;
  }
  return static_cast<char*>(block) + headerSize;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - headerSize;
  held -= *static_cast<std::size_t*>(block);
  std::free(block);
}

} // namespace

void* operator new(std::size_t size) { return obtain(size); }
void* operator new[](std::size_t size) { return obtain(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
// The forms that do not throw, which AddressSanitizer's runtime would otherwise serve from
// its own heap, leaving their delete to this one.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return obtain(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return obtain(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }

namespace quorvex::testkit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A PMS file of the given header and a short stream; the palette lies at 40.
Bytes pmsClaiming(std::uint16_t depth, std::int32_t width, std::int32_t height) {
  Bytes file(40 + 768 + 16, 0x01);
  file[0] = 'P';
  file[1] = 'M';
  file[2] = 1;
  file[3] = 0;
  file[6] = static_cast<std::uint8_t>(depth);
  file[7] = 0;
  put32(file, 24, static_cast<std::uint32_t>(width));
  put32(file, 28, static_cast<std::uint32_t>(height));
  put32(file, 32, 40 + 768);
  put32(file, 36, 40);
  return file;
}

Bytes vspClaiming(std::uint16_t variant, std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                  std::uint16_t y1) {
  Bytes file(800 + 16, 0x09);
  const std::uint16_t fields[] = {x0, y0, x1, y1, variant};
  for (std::size_t i = 0; i < 5; ++i) {
    file[2 * i] = static_cast<std::uint8_t>(fields[i]);
    file[2 * i + 1] = static_cast<std::uint8_t>(fields[i] >> 8);
  }
  return file;
}

struct MemoryBounds : testing::Test {
  void SetUp() override {
    directory = makeScratchDirectory();
    ASSERT_FALSE(directory.empty());
    ASSERT_EQ(chdir(directory.c_str()), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(directory, ignored);
  }

  // Walks the archive in the mode and returns the largest request and the most memory
  // held at once above what was held before the walk.
  std::pair<std::size_t, std::size_t> walkMeasured(ArchiveMode mode, unsigned workers = 1) {
    return measured(
        workers, [&](Pipeline& pipeline) { walkArchive("HOSTILE.ALD", mode, settings, pipeline); });
  }

  // Hands work to a pipeline of `workers` and returns the largest request and the most
  // memory held at once above what was held before.
  template <typename HandIn>
  std::pair<std::size_t, std::size_t> measured(unsigned workers, HandIn handIn) {
    largestRequest = 0;
    const std::size_t before = held;
    mostHeld = before;
    // The walker's lines are not what this test looks at.
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    measuring = true;
    {
      const PipelineHandle pipeline = startPipeline(workers);
      handIn(*pipeline);
    }
    measuring = false;
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    close(console);
    close(nowhere);
    return {largestRequest.load(), mostHeld.load() - before};
  }

  std::string directory;
  RunSettings settings;
};

TEST_F(MemoryBounds, HugeClaimsInHeadersNeverReachTheAllocator) {
  std::vector<AldEntry> entries = {
      {"WIDE8.PMS", pmsClaiming(8, 46341, 46341)},       // 2 GiB of pixels
      {"TALL8.PMS", pmsClaiming(8, 1, 0x7FFFFFFF)},      // 8 GiB of rows
      {"WIDE16.PMS", pmsClaiming(16, 0x7FFFFFFF, 0)},    // no rows, a 4 GiB WorkBuffer
      {"HUGE16.PMS", pmsClaiming(16, 0x10000, 0x10000)}, // 12 GiB widened
      {"NEGATIVE.PMS", pmsClaiming(8, -1, 5)},           // a negative width
      {"UPSIDE.PMS", pmsClaiming(16, 5, -7)},            // a negative height
      {"BACKWARD.VSP", vspClaiming(1, 600, 9, 2, 3)},    // edges the wrong way round
      {"BACKWARD16.VSP", vspClaiming(0, 70, 900, 3, 1)}, // the same, 16 colours
      {"LENGTHY.DAT", Bytes(64, 0x33)},                  // its size is raised below
      {"END.PMS", pmsClaiming(8, 1, 1)},                 // a real image, last
  };
  Bytes archive = makeAld(entries);
  // The header of LENGTHY.DAT (entry 9) claims 2 GiB of data in an archive of a few KiB.
  const std::size_t lengthyAt =
      256 * (std::size_t{archive[3 * 9]} | std::size_t{archive[3 * 9 + 1]} << 8 |
             std::size_t{archive[3 * 9 + 2]} << 16);
  put32(archive, lengthyAt + 4, 0x7FFFFFFF);
  writeFile("HOSTILE.ALD", archive);

  // The table's own length claims 4 GiB as well, in a copy.
  Bytes longTable = archive;
  longTable[0] = longTable[1] = longTable[2] = 0xFF;

  const std::size_t bound = 64 * 1024 + archive.size();
  for (const bool widen16 : {true, false}) {
    settings.widen16 = widen16;
    const auto [largest, most] = walkMeasured(ArchiveMode::Convert);
    EXPECT_LT(largest, bound) << "widen16 " << widen16;
    EXPECT_LT(most, bound) << "widen16 " << widen16;
    // The walk went on to the last entry, whose bytes the measure saw, and wrote its file
    // whole (1078 bytes of headers and colours, one row of 4).
    ASSERT_TRUE(fs::exists("END.BMP"));
    EXPECT_EQ(fs::file_size("END.BMP"), 1082u);
    EXPECT_GE(largest, entries.back().data.size());
    fs::remove("END.BMP");
  }
  settings.cgOnly = false;
  const auto [largest, most] = walkMeasured(ArchiveMode::Extract);
  settings.cgOnly = true;
  EXPECT_LT(largest, bound);
  EXPECT_LT(most, bound);
  EXPECT_TRUE(fs::exists("END.PMS"));
  EXPECT_FALSE(fs::exists("LENGTHY.DAT"));

  writeFile("HOSTILE.ALD", longTable);
  const auto [tableLargest, tableMost] = walkMeasured(ArchiveMode::Listing);
  EXPECT_LT(tableLargest, bound);
  EXPECT_LT(tableMost, bound);
}

long minorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Pictures that their headers make huge but whose streams end after a code or two cost
// what their streams write: the WorkBuffer's pages are touched only where the decoder
// writes, and no BMP file image is obtained for a stream that does not decode whole (the
// 16-colour one, which the decoder writes into, only where a block of columns is whole).
// Forty PMS entries of 244 MiB each and ten 16-colour VSP entries of 20 MiB, on one worker
// and on eight, touch less than 64 MiB.
TEST_F(MemoryBounds, ClaimsThatTheStreamDoesNotBackCostWhatTheStreamWrites) {
  std::vector<AldEntry> entries;
  for (int i = 0; i < 40; ++i) {
    Bytes file = pmsClaiming(i % 2 == 0 ? 8 : 16, i % 2 == 0 ? 16000 : 8000, 16000);
    file.resize(40 + 768 + 3); // a stream of three bytes
    entries.push_back({"CLAIM" + std::to_string(i) + ".PMS", file});
  }
  for (int i = 0; i < 10; ++i) {
    entries.push_back({"PLANES" + std::to_string(i) + ".VSP", vspClaiming(0, 0, 0, 80, 65535)});
  }
  writeFile("HOSTILE.ALD", makeAld(entries));
  for (const unsigned workers : {1u, 8u}) {
    const long faultsBefore = minorPageFaults();
    walkMeasured(ArchiveMode::Convert, workers);
    [[maybe_unused]] const long touched =
        (minorPageFaults() - faultsBefore) * sysconf(_SC_PAGESIZE);
#ifndef QUORVEX_SANITIZED
    // The sanitizers' allocators write the shadow of every block they hand out.
    EXPECT_LT(touched, 64l << 20) << workers << " workers";
#endif
    for (int i = 0; i < 40; ++i)
      EXPECT_FALSE(fs::exists("CLAIM" + std::to_string(i) + ".BMP"));
    for (int i = 0; i < 10; ++i)
      EXPECT_FALSE(fs::exists("PLANES" + std::to_string(i) + ".BMP"));
  }
}

// A loose picture claims for its blocks, before its job reads it, what the pictures before
// it needed; one that needs far more runs alone, so that sixteen loose 2000 x 1500 16-bit
// pictures (15 MB of blocks each, from a file of a few kilobytes) on eight workers never
// hold the blocks of more than one at once, and the file being written of one more.
TEST_F(MemoryBounds, LooseFilesLargerThanTheirClaimRunAlone) {
  const Bytes picture = makePmsFile(std::vector<std::uint16_t>(2000 * 1500, 0x1234), 2000, 1500);
  for (int i = 0; i < 16; ++i)
    writeFile("LARGE" + std::to_string(i) + ".PMS", picture);
  const auto [largest, most] = measured(8, [&](Pipeline& pipeline) {
    for (int i = 0; i < 16; ++i) {
      convertLooseImage("LARGE" + std::to_string(i) + ".PMS", picture.size(), NameKind::Pms,
                        settings, pipeline);
    }
  });
  // Each picture takes its work buffer and a chunk of widened rows (256 KiB and a row).
  const std::size_t workBuffer = 1501u * 4000;
  const std::size_t onePicture = workBuffer + (256u << 10) + 2000u * 3;
  EXPECT_GE(largest, workBuffer);
  EXPECT_LT(most, 2 * onePicture);
  EXPECT_TRUE(fs::exists("LARGE15.BMP"));
}

} // namespace
} // namespace quorvex::testkit
