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
#include "support/test_images.h"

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
  w.manifest.close();
  if (!w.ok || !w.manifest) {
    std::fprintf(stderr, "could not write the cases into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
