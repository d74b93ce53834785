// The native side of the page's benchmark (bench/web_bench.mjs): the pictures of one
// archive read into memory first, then each converted as the program converts it, on one
// thread, `rounds` times; prints the best round's seconds and the BMP bytes it made.
//
//   quorvex_decode_only ARCHIVE.ALD [ROUNDS]

#include "archive/ald_table.h"
#include "files/byte_source.h"
#include "files/names.h"
#include "files/whole_file.h"
#include "formats/pms.h"
#include "formats/vsp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

int main(int argc, char** argv) {
  using namespace quorvex;
  // Exit status 2 means a wrong command line; 1 means the archive or its pointer table could not
  // be read.
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE.ALD [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
  const std::optional<std::vector<std::uint8_t>> archive = loadWholeFile(argv[1]);
  if (!archive) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  const ByteSource source = memoryBytes(*archive);
  const std::optional<std::vector<std::uint8_t>> table = readPointerTable(source);
  if (!table) return 1;
  // Each picture owns a copy of its bytes, so the timed rounds do no archive reading.
  struct Picture {
    std::vector<std::uint8_t> bytes;
    NameKind kind;
  };
  std::vector<Picture> pictures;
  forEachEntryPosition(*table, [&](std::size_t, std::int64_t position) {
    const std::optional<EntryHeader> header = readEntryHeader(source, position);
    // Returning leaves only this callback, so an entry without a readable header is skipped.
    if (!header) return;
    const NameKind kind = classifyName(header->name.data());
    Block data;
    // The tests run left to right: data is read only for PMS and VSP entries that are not empty.
    if ((kind != NameKind::Pms && kind != NameKind::Vsp) || header->dataSize == 0 ||
        !readEntryData(source, position, header->dataSize, data)) {
      return;
    }
    pictures.push_back(
        {std::vector<std::uint8_t>(data.bytes.get(), data.bytes.get() + header->dataSize), kind});
  });
  // One set of blocks is passed to every conversion in all rounds.
  ImageBlocks blocks;
  double best = std::numeric_limits<double>::infinity();
  std::uint64_t bmpBytes = 0;
  for (int round = 0; round < rounds; ++round) {
    // The clock covers conversion, BMP assembly and trimming, but not loading.
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t written = 0;
    for (const Picture& picture : pictures) {
      const Conversion conversion = picture.kind == NameKind::Pms
                                        ? convertPms(picture.bytes, true, blocks)
                                        : convertVsp(picture.bytes, blocks);
      // A picture that fails to convert adds no bytes, yet its time and its place in the printed
      // count remain.
      if (conversion.image) written += bmpFileOf(*conversion.image).size();
      trimBlock(blocks.work, keptImageBlock);
      trimBlock(blocks.bmp, keptImageBlock);
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    // Starting from infinity, the first round always sets the best time.
    best = std::min(best, seconds.count());
    // Assigned rather than added up, so the total printed is that of one round.
    bmpBytes = written;
  }
  std::printf("%zu pictures %.6f s %llu bytes\n", pictures.size(), best,
              static_cast<unsigned long long>(bmpBytes));
  return 0;
}
