// Writes the archive set of the end-to-end run into a directory: ALD archives holding
// 640 x 480 and 640 x 400 pictures of all five kinds of output, with realistic content
// (bench_images.h), until their BMP files add up to at least the asked number of bytes.
//
//   quorvex_bench_archives [--game] [--loose] DIRECTORY [BMP_BYTES]
//
// With --game the pictures are the game-like ones of game_pictures.h (a photograph for the
// 16-bit kinds, dithered art for 8-bit PMS, backgrounds for 256-colour VSP, screens for
// 16-colour VSP), compressed by the greedy encoders.
//
// With --loose the same pictures are written as loose PMS and VSP files instead, into
// DIRECTORY/loose, and those of 16-bit pictures to be kept at 16 bits into
// DIRECTORY/loose/kept, so that patterns over a folder can be timed as archives are.
//
// Beside the archives (or the loose files) it writes:
//   arguments   the command-line words that convert the whole set, one a line: the
//               archives (or the pattern) of 16-bit pictures to be kept at 16 bits come
//               after /C
//   outputs     one line "NAME SIZE" for each BMP file the conversion must write
//   largest_entry  the size of the largest entry's data

#include "bench_images.h"
#include "game_pictures.h"
#include "support/ald_writer.h"
#include "support/greedy_encoders.h"
#include "support/pms_encoder.h"
#include "support/vsp_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::bench {
namespace {

enum class Kind { Pms8, Pms16Widened, Pms16Kept, Vsp256, Vsp16 };
constexpr Kind kinds[] = {Kind::Pms8, Kind::Pms16Widened, Kind::Pms16Kept, Kind::Vsp256,
                          Kind::Vsp16};
constexpr std::int32_t width = 640;
constexpr std::size_t entriesPerArchive = 200;

const char* prefixOf(Kind kind) {
  switch (kind) {
  case Kind::Pms8: return "P8_";
  case Kind::Pms16Widened: return "P16W";
  case Kind::Pms16Kept: return "P16K";
  case Kind::Vsp256: return "V8_";
  case Kind::Vsp16: return "V4_";
  }
  return "";
}

std::uint64_t rowStride(std::uint64_t bytes) { return (bytes + 3) & ~std::uint64_t{3}; }

// The size of the BMP file that the conversion writes for a picture of this kind.
std::uint64_t bmpSizeOf(Kind kind, std::int32_t height) {
  const auto h = static_cast<std::uint64_t>(height);
  switch (kind) {
  case Kind::Pms8:
  case Kind::Vsp256: return 1078 + rowStride(width) * h;
  case Kind::Pms16Widened: return 54 + rowStride(3 * width) * h;
  case Kind::Pms16Kept: return 66 + rowStride(2 * width) * h;
  case Kind::Vsp16: return 118 + 4 * (width / 8) * h;
  }
  return 0;
}

// A palette of smooth ramps, as pictures of this kind have.
std::vector<std::uint8_t> paletteOf(Random& random) {
  std::vector<std::uint8_t> palette(768);
  for (std::size_t ramp = 0; ramp < 8; ++ramp) {
    const std::uint32_t r = random.below(256), g = random.below(256), b = random.below(256);
    for (std::uint32_t i = 0; i < 32; ++i) {
      const std::size_t at = 3 * (ramp * 32 + i);
      palette[at] = static_cast<std::uint8_t>(r * i / 31);
      palette[at + 1] = static_cast<std::uint8_t>(g * i / 31);
      palette[at + 2] = static_cast<std::uint8_t>(b * i / 31);
    }
  }
  return palette;
}

std::vector<std::uint8_t> gameFileOf(Kind kind, std::int32_t height, std::uint64_t seed) {
  switch (kind) {
  case Kind::Pms8:
    return testkit::assemblePmsFile(8, width, height,
                                    testkit::greedyRuns8(art8(width, height, seed), width, height),
                                    rampPalette(seed));
  case Kind::Pms16Widened:
  case Kind::Pms16Kept:
    return testkit::assemblePmsFile(
        16, width, height, testkit::greedyPms16(photo16(width, height, seed), width, height));
  case Kind::Vsp256:
    return vsp256FileOf(testkit::greedyRuns8(background8(width, height, seed), width, height),
                        width, height, rampPalette(seed));
  case Kind::Vsp16: {
    Random random{seed};
    std::vector<std::uint8_t> levels(48);
    for (std::uint8_t& level : levels)
      level = static_cast<std::uint8_t>(random.below(16));
    const std::vector<std::uint8_t> planes =
        planesOfPixels(screen16(width, height, seed), width / 8, height);
    return vsp16FileOf(testkit::greedyVspPlanes(planes, width / 8, height), width / 8, height,
                       levels);
  }
  }
  return {};
}

std::vector<std::uint8_t> fileOf(Kind kind, std::int32_t height, std::uint64_t seed) {
  Random random{seed};
  switch (kind) {
  case Kind::Pms8: {
    const std::vector<std::uint8_t> pixels = realisticPixels8(width, height, 256, seed);
    return testkit::makePmsFile(pixels, width, height, paletteOf(random));
  }
  case Kind::Pms16Widened:
  case Kind::Pms16Kept: {
    const std::vector<std::uint16_t> pixels = realisticPixels16(width, height, seed);
    return testkit::makePmsFile(pixels, width, height);
  }
  case Kind::Vsp256: {
    const std::vector<std::uint8_t> pixels = realisticPixels8(width, height, 256, seed);
    return testkit::makeVsp256File(pixels, width, height, paletteOf(random));
  }
  case Kind::Vsp16: {
    const std::vector<std::uint8_t> pixels = realisticPixels8(width, height, 16, seed);
    std::vector<std::uint8_t> levels(48);
    for (std::uint8_t& level : levels)
      level = static_cast<std::uint8_t>(random.below(16));
    return testkit::makeVsp16File(planesOfPixels(pixels, width / 8, height), width / 8, height,
                                  levels);
  }
  }
  return {};
}

struct ArchiveSet {
  std::string directory;
  std::vector<std::string> mixedArchives; // converted with 16-bit pictures widened
  std::vector<std::string> keptArchives;  // converted after /C
  std::vector<testkit::AldEntry> mixed;
  std::vector<testkit::AldEntry> kept;
  std::uint64_t archiveBytes = 0;

  void flush(std::vector<testkit::AldEntry>& entries, std::vector<std::string>& names,
             const char* stem) {
    if (entries.empty()) return;
    const std::string name = stem + std::to_string(names.size() + 1) + ".ALD";
    const std::vector<std::uint8_t> archive = testkit::makeAld(entries);
    testkit::writeFile(directory + "/" + name, archive);
    archiveBytes += archive.size();
    names.push_back(name);
    entries.clear();
  }
};

} // namespace
} // namespace quorvex::bench

int main(int argc, char** argv) {
  using namespace quorvex::bench;
  const char* const program = argv[0];
  const bool game = argc > 1 && std::string(argv[1]) == "--game";
  if (game) {
    --argc;
    ++argv;
  }
  const bool loose = argc > 1 && std::string(argv[1]) == "--loose";
  if (loose) {
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s [--game] [--loose] DIRECTORY [BMP_BYTES]\n", program);
    return 2;
  }
  ArchiveSet set;
  set.directory = argv[1];
  const std::uint64_t wanted = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1200000000ull;
  if (loose) std::filesystem::create_directories(set.directory + "/loose/kept");

  std::ofstream outputs(set.directory + "/outputs");
  std::uint64_t bmpBytes = 0;
  std::size_t pictures = 0;
  std::uint64_t largestEntry = 0;
  for (std::size_t i = 0; bmpBytes < wanted; ++i) {
    const Kind kind = kinds[i % 5];
    const std::int32_t height = (i / 5) % 2 == 0 ? 480 : 400;
    const bool kept = kind == Kind::Pms16Kept;
    std::string number = std::to_string(i / 5);
    number.insert(0, number.size() < 5 ? 5 - number.size() : 0, '0');
    const std::string name =
        prefixOf(kind) + number + (kind == Kind::Vsp256 || kind == Kind::Vsp16 ? ".VSP" : ".PMS");
    std::vector<std::uint8_t> file =
        game ? gameFileOf(kind, height, 0xA5C0DE + i) : fileOf(kind, height, 0xA5C0DE + i);
    largestEntry = std::max<std::uint64_t>(largestEntry, file.size());
    if (loose) {
      quorvex::testkit::writeFile(set.directory + (kept ? "/loose/kept/" : "/loose/") + name, file);
      set.archiveBytes += file.size();
    } else {
      (kept ? set.kept : set.mixed).push_back({name, std::move(file)});
    }
    const std::uint64_t size = bmpSizeOf(kind, height);
    std::string bmpName = name;
    bmpName.replace(bmpName.size() - 3, 3, "BMP");
    outputs << bmpName << ' ' << size << '\n';
    bmpBytes += size;
    ++pictures;
    if (set.mixed.size() == entriesPerArchive) set.flush(set.mixed, set.mixedArchives, "MIX");
    if (set.kept.size() == entriesPerArchive) set.flush(set.kept, set.keptArchives, "KEPT");
  }
  set.flush(set.mixed, set.mixedArchives, "MIX");
  set.flush(set.kept, set.keptArchives, "KEPT");

  std::ofstream arguments(set.directory + "/arguments");
  if (loose) {
    arguments << "loose/*.PMS\nloose/*.VSP\n/C\nloose/kept/*.PMS\n";
    std::ofstream(set.directory + "/largest_entry")
        << "largest file " << largestEntry << " bytes\n";
    std::printf("%zu loose pictures (%llu bytes); %llu bytes of BMP files to write\n", pictures,
                static_cast<unsigned long long>(set.archiveBytes),
                static_cast<unsigned long long>(bmpBytes));
    return 0;
  }
  for (const std::string& name : set.mixedArchives)
    arguments << name << '\n';
  arguments << "/C\n";
  for (const std::string& name : set.keptArchives)
    arguments << name << '\n';
  std::ofstream(set.directory + "/largest_entry") << "largest entry " << largestEntry << " bytes\n";
  std::printf("%zu pictures in %zu archives (%llu bytes); %llu bytes of BMP files to write\n",
              pictures, set.mixedArchives.size() + set.keptArchives.size(),
              static_cast<unsigned long long>(set.archiveBytes),
              static_cast<unsigned long long>(bmpBytes));
  return 0;
}
