// Writes the inputs of the real-reader check into a directory: image files of every kind,
// the pixels each must show, and a manifest that tells check_with_pillow.py what to run
// and compare.
//
// manifest.txt, one case a line, fields separated by spaces:
//   compare  option  input  bmp  width  height  expected
// compare:  indexed        `expected` holds width * height colour indices (one byte each,
//                          top row first) followed by the palette as R, G, B triples
//           rgb565-widened `expected` holds width * height RGB565 values (2 bytes each, low
//                          byte first); the BMP is 24-bit, each component widened by
//                          repeating its top bits
//           rgb565-kept    as rgb565-widened, but the BMP keeps the 16-bit values
// option:   the program's option for this case ("-" for none); cases that share an option
//           are converted by one run
// input:    the file handed to the program: the image itself, or an archive that holds it
//           (several cases may name the same archive); bmp: the file the program must write
//
// Usage: write_cases DIRECTORY

#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/sample_archive.h"
#include "support/test_images.h"
#include "support/vsp_encoder.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace quorvex::testkit;

struct Size {
  int width;
  int height;
  bool structured;
};

// Odd widths (row padding), a single pixel, and one picture of the common screen size.
const Size sizes[] = {
    {1, 1, false}, {3, 2, false}, {5, 7, false}, {33, 17, true}, {640, 480, true}};

bool saveBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes littleEndian(const std::vector<std::uint16_t>& values) {
  Bytes bytes;
  for (const std::uint16_t v : values) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return bytes;
}

struct Writer {
  std::string directory;
  std::ofstream manifest;
  bool ok = true;

  // Writes `file` as STEM + EXTENSION and names it as the input, or names `archive` as the
  // input when one is given (and `file` is empty).
  void add(const char* compare, const char* option, const std::string& stem, const char* extension,
           const Bytes& file, const Size& size, const Bytes& expected,
           const std::string& archive = "") {
    const std::string input = archive.empty() ? stem + extension : archive;
    const std::string dump = stem + ".expected";
    if (!file.empty()) ok = saveBytes(directory + "/" + input, file) && ok;
    ok = saveBytes(directory + "/" + dump, expected) && ok;
    manifest << compare << ' ' << option << ' ' << input << ' ' << stem << ".BMP " << size.width
             << ' ' << size.height << ' ' << dump << '\n';
  }
};

std::vector<std::uint16_t> pixels16(const Size& size, std::uint32_t seed) {
  if (size.structured) return structuredImage16(size.width, size.height, seed);
  const std::size_t count = static_cast<std::size_t>(size.width * size.height);
  const Bytes noise = randomBytes(2 * count, seed);
  std::vector<std::uint16_t> pixels(count);
  for (std::size_t i = 0; i < count; ++i)
    pixels[i] = static_cast<std::uint16_t>(noise[2 * i] | noise[2 * i + 1] << 8);
  return pixels;
}

void writePmsCases(Writer& w) {
  std::uint32_t seed = 1000;
  int number = 0;
  for (const Size& size : sizes) {
    ++number;
    const std::size_t count = static_cast<std::size_t>(size.width * size.height);
    // 8-bit: indices and palette.
    const Bytes indices = size.structured ? structuredImage8(size.width, size.height, seed)
                                          : randomBytes(count, seed);
    const Bytes palette = randomBytes(768, seed + 1);
    Bytes expected = indices;
    expected.insert(expected.end(), palette.begin(), palette.end());
    w.add("indexed", "-", "P8_" + std::to_string(number), ".PMS",
          makePmsFile(indices, size.width, size.height, palette), size, expected);
    // 16-bit, widened by default and kept under /C.
    const std::vector<std::uint16_t> pixels = pixels16(size, seed + 2);
    const Bytes file16 = makePmsFile(pixels, size.width, size.height);
    w.add("rgb565-widened", "-", "P16W_" + std::to_string(number), ".PMS", file16, size,
          littleEndian(pixels));
    w.add("rgb565-kept", "/C", "P16K_" + std::to_string(number), ".PMS", file16, size,
          littleEndian(pixels));
    seed += 3;
  }
}

// The same kinds inside archives: the BMP files take the entries' names.
void writeArchiveCases(Writer& w) {
  const Size size{17, 9, true};
  const Bytes indices = structuredImage8(size.width, size.height, 2000);
  const Bytes palette = randomBytes(768, 2001);
  Bytes expected8 = indices;
  expected8.insert(expected8.end(), palette.begin(), palette.end());
  const std::vector<std::uint16_t> pixels = pixels16(size, 2002);
  const Bytes file8 = makePmsFile(indices, size.width, size.height, palette);
  const Bytes file16 = makePmsFile(pixels, size.width, size.height);
  w.ok =
      saveBytes(w.directory + "/PMSALL.ALD", makeAld({{"A8.PMS", file8}, {"A16W.PMS", file16}})) &&
      w.ok;
  w.ok = saveBytes(w.directory + "/PMSKEPT.ALD", makeAld({{"A16K.PMS", file16}})) && w.ok;
  // The archives are written above; the cases name them and add only the expected pixels.
  w.add("indexed", "-", "A8", "", {}, size, expected8, "PMSALL.ALD");
  w.add("rgb565-widened", "-", "A16W", "", {}, size, littleEndian(pixels), "PMSALL.ALD");
  w.add("rgb565-kept", "/C", "A16K", "", {}, size, littleEndian(pixels), "PMSKEPT.ALD");
}

// 16-colour VSP: the planes' bits make the indices; the levels B, R, G make the palette,
// each level times 17 kept to 8 bits.
Bytes expectedVsp16(const Bytes& planes, int columns, int rows, const Bytes& levels) {
  const std::size_t planeSize = static_cast<std::size_t>(columns * rows);
  Bytes expected;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 8 * columns; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * columns + x / 8);
      int index = 0;
      for (std::size_t k = 0; k < 4; ++k)
        index |= ((planes[k * planeSize + at] >> (7 - x % 8)) & 1) << k;
      expected.push_back(static_cast<std::uint8_t>(index));
    }
  }
  for (std::size_t i = 0; i < 16; ++i) {
    expected.push_back(static_cast<std::uint8_t>(levels[3 * i + 1] * 17)); // R
    expected.push_back(static_cast<std::uint8_t>(levels[3 * i + 2] * 17)); // G
    expected.push_back(static_cast<std::uint8_t>(levels[3 * i] * 17));     // B
  }
  return expected;
}

Bytes levelsOf(std::uint32_t seed, bool wide) {
  Bytes levels = randomBytes(48, seed);
  // Real palettes hold levels 0 to 15; one case takes whole bytes, whose products wrap.
  if (!wide) {
    for (std::uint8_t& level : levels)
      level &= 15;
  }
  return levels;
}

// Both VSP variants, loose and inside an archive: the 256-colour variant becomes an 8-bit
// file, the 16-colour variant a 4-bit file (8 pixels a byte column).
void writeVspCases(Writer& w) {
  std::uint32_t seed = 3000;
  int number = 0;
  for (const Size& size : sizes) {
    ++number;
    const std::size_t count = static_cast<std::size_t>(size.width * size.height);
    const Bytes indices = size.structured ? structuredImage8(size.width, size.height, seed)
                                          : randomBytes(count, seed);
    const Bytes palette = randomBytes(768, seed + 1);
    Bytes expected = indices;
    expected.insert(expected.end(), palette.begin(), palette.end());
    w.add("indexed", "-", "V256_" + std::to_string(number), ".VSP",
          makeVsp256File(indices, size.width, size.height, palette), size, expected);
    seed += 2;
  }

  struct Planar {
    int columns;
    int rows;
    bool structured;
  };
  const Planar planars[] = {{1, 1, false}, {3, 2, false}, {5, 7, false}, {80, 400, true}};
  number = 0;
  for (const Planar& planar : planars) {
    ++number;
    // Planes with runs and repeats from the structured image generator, or noise.
    const Bytes planes =
        planar.structured
            ? structuredImage8(planar.columns, 4 * planar.rows, seed)
            : randomBytes(static_cast<std::size_t>(4 * planar.columns * planar.rows), seed);
    const Bytes levels = levelsOf(seed + 1, number == 2);
    w.add("indexed", "-", "V16_" + std::to_string(number), ".VSP",
          makeVsp16File(planes, planar.columns, planar.rows, levels),
          Size{8 * planar.columns, planar.rows, planar.structured},
          expectedVsp16(planes, planar.columns, planar.rows, levels));
    seed += 2;
  }

  const Size size256{17, 9, true};
  const Bytes indices = structuredImage8(size256.width, size256.height, 4000);
  const Bytes palette = randomBytes(768, 4001);
  Bytes expected256 = indices;
  expected256.insert(expected256.end(), palette.begin(), palette.end());
  const Bytes planes = randomBytes(4 * 6 * 11, 4002);
  const Bytes levels = levelsOf(4003, false);
  w.ok = saveBytes(
             w.directory + "/VSPALL.ALD",
             makeAld({{"B256.VSP", makeVsp256File(indices, size256.width, size256.height, palette)},
                      {"B16.VSP", makeVsp16File(planes, 6, 11, levels)}})) &&
         w.ok;
  w.add("indexed", "-", "B256", "", {}, size256, expected256, "VSPALL.ALD");
  w.add("indexed", "-", "B16", "", {}, Size{48, 11, false}, expectedVsp16(planes, 6, 11, levels),
        "VSPALL.ALD");
}

// The bundled sample archive, as the quick start converts it.
void writeSampleCases(Writer& w) {
  const SamplePictures p = samplePictures();
  w.ok = saveBytes(w.directory + "/SAMPLE.ALD", sampleArchive()) && w.ok;
  const auto withPalette = [](Bytes indices, const Bytes& palette) {
    indices.insert(indices.end(), palette.begin(), palette.end());
    return indices;
  };
  const Size pms{p.pmsWidth, p.pmsHeight, true};
  w.add("indexed", "-", "CG01", "", {}, pms, withPalette(p.pms8, p.palette), "SAMPLE.ALD");
  w.add("rgb565-widened", "-", "CG02", "", {}, pms, littleEndian(p.pms16), "SAMPLE.ALD");
  w.add("indexed", "-", "CG03", "", {}, Size{p.vsp256Width, p.vsp256Height, true},
        withPalette(p.vsp256, p.palette), "SAMPLE.ALD");
  w.add("indexed", "-", "CG04", "", {}, Size{8 * p.vsp16Columns, p.vsp16Rows, true},
        expectedVsp16(p.vsp16Planes, p.vsp16Columns, p.vsp16Rows, p.vsp16Levels), "SAMPLE.ALD");
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  Writer w;
  w.directory = argv[1];
  w.manifest.open(w.directory + "/manifest.txt");
  writePmsCases(w);
  writeArchiveCases(w);
  writeVspCases(w);
  writeSampleCases(w);
  w.manifest.close();
  if (!w.ok || !w.manifest) {
    std::fprintf(stderr, "could not write the cases into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
