/*
 * Encodes VSP pictures from seeded random or structured data, runs the program on them in a
 * scratch directory and compares its console output and BMP files with the source data. Planar
 * 16-colour pictures are checked by rebuilding each colour index from the planes, 256-colour ones
 * byte by byte. Each input must be written before the run that reads it, and each BMP is read
 * after that run.
 */
#include "support/bmp_reader.h"
#include "support/scratch.h"
#include "support/test_images.h"
#include "support/vsp_encoder.h"

#include <filesystem>

namespace quorvex::testkit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class VspConversion : public ScratchTest {};

std::string sizeLine(const char* name, int width, int height, int bits) {
  return formatted(texts::vspSizeLine, name, width, height, bits);
}

// The pixels of a written 4-bit file against the planes they came from, by the bit rule.
void expectPlanes(const BmpFile& bmp, const Bytes& planes, int columns, int rows) {
  // These checks come first because the loops below take their bounds from columns and rows, not
  // from the file. A fatal failure here leaves only this helper, and the calling test goes on.
  ASSERT_EQ(bmp.bitsPerPixel, 4);
  ASSERT_EQ(bmp.width, 8 * columns);
  ASSERT_EQ(bmp.height, rows);
  const std::size_t planeSize = static_cast<std::size_t>(columns * rows);
  int wrong = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 8 * columns; ++x) {
      // Planes lie one after another, each row by row with eight pixels to a byte, leftmost in the
      // top bit; plane k gives bit k of the index. With 3 columns and 5 rows, pixel x=10, y=1 is
      // bit 5 of bytes 4, 19, 34 and 49.
      const std::size_t at = static_cast<std::size_t>(y * columns + x / 8);
      std::uint32_t index = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        index |= static_cast<std::uint32_t>((planes[k * planeSize + at] >> (7 - x % 8)) & 1) << k;
      }
      // Mismatches are counted so that a bad picture gives one failure, not one per pixel.
      wrong += pixelAt(bmp, x, y) != index;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Both variants, loose and inside an archive, reach their BMP files through the program.
TEST_F(VspConversion, LooseFilesAndArchiveEntriesBecomeBmpFiles) {
  // Four planes of 3 byte columns by 5 rows, hence the width of 24 pixels expected below.
  const Bytes planes = randomBytes(4 * 3 * 5, 31);
  const Bytes pixels = structuredImage8(17, 9, 32);
  const Bytes palette = randomBytes(768, 33);
  writeFile(at("TITLE.VSP"), makeVsp16File(planes, 3, 5, Bytes(48, 15)));
  writeFile(at("GAME.ALD"), makeAld({{"BG.VSP", makeVsp256File(pixels, 17, 9, palette)},
                                     {"PIC.VSP", makeVsp16File(planes, 3, 5, Bytes(48, 15))}}));

  const ProgramRun loose = run({"TITLE.VSP"});
  EXPECT_EQ(loose.output,
            banner() + sizeLine("TITLE.VSP", 24, 5, 4) + consoleBytes("-> TITLE.BMP\n"));
  const std::optional<BmpFile> title = readBmpFile(readFile(at("TITLE.BMP")));
  ASSERT_TRUE(title);
  expectPlanes(*title, planes, 3, 5);

  const ProgramRun archive = run({"GAME.ALD"});
  EXPECT_NE(archive.output.find(sizeLine("BG.VSP", 17, 9, 8) + consoleBytes("-> BG.BMP\n")),
            std::string::npos)
      << archive.output;
  EXPECT_NE(archive.output.find(sizeLine("PIC.VSP", 24, 5, 4) + consoleBytes("-> PIC.BMP\n")),
            std::string::npos)
      << archive.output;
  const std::optional<BmpFile> bg = readBmpFile(readFile(at("BG.BMP")));
  ASSERT_TRUE(bg);
  ASSERT_EQ(bg->bitsPerPixel, 8);
  for (int y = 0; y < 9; ++y) {
    // Equality needs rows of exactly 17 bytes, top row first, without the padding to 20 that a BMP
    // file stores.
    EXPECT_EQ(bg->rows[static_cast<std::size_t>(y)],
              Bytes(pixels.begin() + y * 17, pixels.begin() + (y + 1) * 17))
        << y;
  }
  const std::optional<BmpFile> pic = readBmpFile(readFile(at("PIC.BMP")));
  ASSERT_TRUE(pic);
  expectPlanes(*pic, planes, 3, 5);
}

// A damaged loose file gets its one line and leaves no file behind.
TEST_F(VspConversion, DamagedLooseFileWritesNothing) {
  Bytes file = makeVsp16File(randomBytes(4 * 3 * 5, 34), 3, 5, Bytes(48));
  // One missing byte must be enough for the failure, and the exact match below also rules out a
  // size line before it.
  file.pop_back();
  writeFile(at("CUT.VSP"), file);
  EXPECT_EQ(run({"CUT.VSP"}).output, banner() + formatted(texts::dataBroken, "CUT.VSP"));
  EXPECT_FALSE(fs::exists(at("CUT.BMP")));
}

} // namespace
} // namespace quorvex::testkit
