// Writes the seed files of the fuzz corpus: well-formed inputs made by the test-side
// writers, so that the fuzzer starts from files that reach deep into each entry point,
// plus a few hand-made damaged ones that the writers would never produce.
//
//   quorvex_make_seeds CORPUS_DIRECTORY
//
// Each seed goes to CORPUS_DIRECTORY/<harness>/seed-<what it is>. The seeds are small (a
// few kilobytes) so that the fuzzer mutates them quickly.

#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/vsp_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using quorvex::testkit::AldEntry;

fs::path corpus;
int written = 0;

void seed(const std::string& harness, const std::string& what, const Bytes& bytes) {
  fs::create_directories(corpus / harness);
  quorvex::testkit::writeFile((corpus / harness / ("seed-" + what)).string(), bytes);
  ++written;
}

void put16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The input of a decoder harness: flags (0: the converters' buffer size), width or
// columns, height, the prefix length (all of the stream), no shortening, the stream.
Bytes decoderInput(std::uint16_t width, std::uint16_t height, const Bytes& stream,
                   bool columns8 = false) {
  Bytes input{0};
  if (columns8) {
    input.push_back(static_cast<std::uint8_t>(width));
  } else {
    put16(input, width);
  }
  put16(input, height);
  put16(input, 0xFFFF);
  put16(input, 0);
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

// An image with flat areas, repeated pairs and rows that repeat the rows above, so that
// the encoders use their fills and copies as well as literals.
Bytes pixels8(int width, int height) {
  Bytes pixels(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t value = static_cast<std::uint8_t>(x < width / 3 ? 7 : (x + y / 2) * 37);
      if (y % 4 == 3) value = pixels[static_cast<std::size_t>((y - 2) * width + x)];
      if (x > 2 * width / 3) value = static_cast<std::uint8_t>(x % 2 == 0 ? 0xF9 : 0xFE);
      pixels[static_cast<std::size_t>(y * width + x)] = value;
    }
  }
  return pixels;
}

std::vector<std::uint16_t> pixels16(int width, int height) {
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint16_t value =
          static_cast<std::uint16_t>(x < width / 3 ? 0xF800 : (x * 2113 + y * 31) & 0xFFFF);
      if (y % 3 == 2 && x > 0) value = pixels[static_cast<std::size_t>((y - 1) * width + x - 1)];
      if (x > 2 * width / 3) value = static_cast<std::uint16_t>(0xE700 | (x & 0x1F));
      pixels[static_cast<std::size_t>(y * width + x)] = value;
    }
  }
  return pixels;
}

Bytes palette768() {
  Bytes palette(768);
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = static_cast<std::uint8_t>(i * 7);
  return palette;
}

// Four planes of `columns` x `rows` bytes, with plane 1 the inverse of plane 0 and plane 3
// a copy of plane 2 in places, so that the encoder uses its plane copies and the mask.
Bytes planes(int columns, int rows) {
  const std::size_t plane = static_cast<std::size_t>(columns * rows);
  Bytes bytes(4 * plane);
  for (std::size_t i = 0; i < plane; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0x00 : i * 29);
    bytes[plane + i] = static_cast<std::uint8_t>(i % 3 == 0 ? ~bytes[i] : 0x55);
    bytes[2 * plane + i] =
        static_cast<std::uint8_t>(i / static_cast<std::size_t>(columns) % 2 ? 0x0F : 0x03);
    bytes[3 * plane + i] = i % 2 == 0 ? bytes[2 * plane + i] : static_cast<std::uint8_t>(i);
  }
  return bytes;
}

Bytes levels48() {
  Bytes levels(48);
  for (std::size_t i = 0; i < levels.size(); ++i)
    levels[i] = static_cast<std::uint8_t>(i % 16);
  return levels;
}

Bytes withFlags(std::uint8_t flags, const Bytes& bytes) {
  Bytes input{flags};
  input.insert(input.end(), bytes.begin(), bytes.end());
  return input;
}

void decoderSeeds() {
  for (const auto& [width, height] : {std::pair{5, 4}, std::pair{16, 8}, std::pair{33, 3}}) {
    const Bytes stream8 = quorvex::testkit::encodeRuns8(pixels8(width, height), width, height);
    seed("runs8", "image-" + std::to_string(width) + "x" + std::to_string(height),
         decoderInput(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      stream8));
    const Bytes stream16 = quorvex::testkit::encodePms16(pixels16(width, height), width, height);
    seed("pms16", "image-" + std::to_string(width) + "x" + std::to_string(height),
         decoderInput(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      stream16));
  }
  // Runs that cross the end of a row, and copies from rows the image does not have.
  seed("runs8", "run-across-rows",
       decoderInput(5, 3, {0xFD, 0x05, 0x11, 0xFC, 0x01, 0x01, 0x02, 0xFF, 0x02}));
  seed("runs8", "copy-before-buffer", decoderInput(4, 2, {0xFE, 0x00, 0xFF, 0x03, 0xF8, 0xFF}));
  seed("pms16", "diagonal-copies-on-first-row",
       decoderInput(3, 2, {0xFA, 0xFB, 0xF9, 0x01, 0xFF, 0x00, 0xFF, 0xFE, 0x01, 0xFF, 0x00}));

  for (const auto& [columns, rows] : {std::pair{1, 2}, std::pair{3, 8}, std::pair{6, 5}}) {
    const Bytes stream = quorvex::testkit::encodeVspPlanes(planes(columns, rows), columns, rows);
    seed("vsp_planes", "planes-" + std::to_string(columns) + "x" + std::to_string(rows),
         decoderInput(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows), stream,
                      true));
  }
  // Flag bit 2: a tall image, 4090 + rows % 128 rows of 1 + columns % 3 columns; here 2 x 4100,
  // which the pixel decoder decodes in place. Runs down the strips, a plane that is another
  // one inverted and one the column to the left repeats, to keep the stream short.
  {
    constexpr int columns = 2;
    constexpr int rows = 4100;
    constexpr std::size_t plane = columns * rows;
    Bytes tall(4 * plane);
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t i = 0; i < plane; ++i) {
        const std::size_t y = i / columns;
        tall[k * plane + i] =
            k == 3 ? static_cast<std::uint8_t>(~tall[plane + i])
            : k == 2 && i % columns == 1
                ? tall[k * plane + i - 1]
                : static_cast<std::uint8_t>(y / (29 + 7 * k + i % columns) * 13 + 41 * k);
      }
    }
    const Bytes stream = quorvex::testkit::encodeVspPlanes(tall, columns, rows);
    Bytes input = decoderInput(columns - 1, rows - 4090, stream, true);
    input[0] = 4;
    seed("vsp_planes", "planes-tall-2x4100", input);
  }
  // The invert mask survives strip ends; a column copy in column 0; a run past the strip.
  seed("vsp_planes", "mask-column-copy-long-run",
       decoderInput(2, 2, {0x06, 0x00, 0x01, 0x07, 0x05, 0x01, 0x03, 0x9A, 0x05, 0x01, 0x04, 0x03,
                           0x00, 0x01, 0x01, 0x00, 0x01, 0x02, 0x02, 0x11, 0x22, 0x01, 0x07, 0xEE},
                    true));
}

// The input of the pixel_kernels harness: the selector, a 16-bit size, a byte of height,
// then the data.
Bytes kernelInput(std::uint8_t selector, std::uint16_t amount, std::uint8_t rows,
                  const Bytes& data) {
  Bytes input(4 + data.size());
  input[0] = selector;
  input[1] = static_cast<std::uint8_t>(amount);
  input[2] = static_cast<std::uint8_t>(amount >> 8);
  input[3] = rows;
  std::copy(data.begin(), data.end(), input.begin() + 4);
  return input;
}

void kernelSeeds() {
  // Literal stretches with escapes side by side and at the ends of 16- and 32-byte steps.
  Bytes literals8;
  for (int i = 0; i < 150; ++i) {
    literals8.push_back(static_cast<std::uint8_t>(i * 71 % 0xF8));
    if (i % 13 == 12) literals8.insert(literals8.end(), {0xF8, 0xFE});
    if (i % 29 == 28) literals8.insert(literals8.end(), {0xF8, 0xF8, 0xF8, 0xFC, 0xF9});
  }
  literals8.push_back(0xFD);
  seed("pixel_kernels", "literals8", kernelInput(0, 120, 0, literals8));
  Bytes literals16;
  for (int i = 0; i < 90; ++i) {
    literals16.insert(literals16.end(), {static_cast<std::uint8_t>(i * 53 % 0xF8), 0x12});
    if (i % 11 == 10) literals16.insert(literals16.end(), {0xF8, 0xFB, 0x34});
    if (i % 23 == 22) literals16.insert(literals16.end(), {0xF9, 0x13, 0xA7});
    if (i % 23 == 22) literals16.insert(literals16.end(), 20, 0x5C);
  }
  literals16.insert(literals16.end(), {0xFF, 0x02});
  seed("pixel_kernels", "literals16", kernelInput(1, 200, 0, literals16));
  Bytes own{0x6B};
  for (int i = 0; i < 70; ++i)
    own.push_back(static_cast<std::uint8_t>(i * 97));
  seed("pixel_kernels", "packed-70", kernelInput(2, 69, 0, own));
  Bytes pixels;
  for (int i = 0; i < 83; ++i)
    pixels.insert(pixels.end(),
                  {static_cast<std::uint8_t>(i * 151), static_cast<std::uint8_t>(i * 7)});
  seed("pixel_kernels", "widen-83", kernelInput(3, 0, 0, pixels));
  for (const auto& [width, height] : {std::pair{3, 5}, std::pair{37, 4}}) {
    seed("pixel_kernels", "runs8-" + std::to_string(width) + "x" + std::to_string(height),
         kernelInput(4, static_cast<std::uint16_t>(width), static_cast<std::uint8_t>(height),
                     quorvex::testkit::encodeRuns8(pixels8(width, height), width, height)));
    seed("pixel_kernels", "pms16-" + std::to_string(width) + "x" + std::to_string(height),
         kernelInput(6, static_cast<std::uint16_t>(width), static_cast<std::uint8_t>(height),
                     quorvex::testkit::encodePms16(pixels16(width, height), width, height)));
  }
  // 16-colour: five columns (a group of four and one more) and 35 rows (two groups of
  // sixteen and three more).
  seed("pixel_kernels", "vsp16-5x35",
       kernelInput(7, 5, 35, quorvex::testkit::encodeVspPlanes(planes(5, 35), 5, 35)));
}

Bytes pms8File(int width, int height) {
  return quorvex::testkit::makePmsFile(pixels8(width, height), width, height, palette768());
}

Bytes pms16File(int width, int height) {
  const std::vector<std::uint16_t> pixels = pixels16(width, height);
  return quorvex::testkit::makePmsFile(std::span<const std::uint16_t>(pixels), width, height);
}

Bytes vsp256File(int width, int height) {
  return quorvex::testkit::makeVsp256File(pixels8(width, height), width, height, palette768(), 3,
                                          1);
}

Bytes vsp16File(int columns, int rows) {
  return quorvex::testkit::makeVsp16File(planes(columns, rows), columns, rows, levels48(), 2, 5);
}

void converterSeeds() {
  seed("convert_pms", "pms8-13x7", withFlags(1, pms8File(13, 7)));
  seed("convert_pms", "pms16-widened-9x5", withFlags(1, pms16File(9, 5)));
  seed("convert_pms", "pms16-kept-9x5", withFlags(0, pms16File(9, 5)));
  // A header that claims 2 GiB of pixels over a stream of a few bytes.
  seed("convert_pms", "pms8-claims-2gib",
       withFlags(1, quorvex::testkit::assemblePmsFile(8, 46341, 46341, Bytes{0xFD, 0xFF, 0x01},
                                                      palette768())));
  seed("convert_vsp", "vsp256-11x6", vsp256File(11, 6));
  seed("convert_vsp", "vsp16-3x9", vsp16File(3, 9));
}

void archiveSeeds() {
  const std::vector<AldEntry> images = {
      {"CG01.PMS", pms8File(6, 4)},    {"CG02.PMS", pms16File(5, 3)},   {"BG.VSP", vsp16File(2, 4)},
      {"BG256.VSP", vsp256File(4, 2)}, {"SCRIPT.DAT", Bytes(40, 0x5A)}, {"EMPTY.PMS", {}},
  };
  seed("walk_archive", "images", withFlags(1, quorvex::testkit::makeAld(images)));
  seed("walk_archive", "images-all-entries", withFlags(0, quorvex::testkit::makeAld(images)));

  // Stored names that point elsewhere: every one must land in the current directory.
  const Bytes tiny = pms16File(1, 1);
  std::vector<AldEntry> hostile;
  for (const char* name : {"..", ".", "../x.PMS", "..\\x.PMS", "C:\\x.PMS", "a/", "sub/../../x.PMS",
                           "/x.PMS", "\x81/x.PMS", "sub\\x.VSP", "C:x.PMS", "FUZZ.ALD"}) {
    hostile.push_back({name, tiny});
  }
  seed("walk_archive", "hostile-names", withFlags(0, quorvex::testkit::makeAld(hostile)));

  // An entry whose header claims 2 GiB of data in an archive of a few hundred bytes.
  Bytes huge = quorvex::testkit::makeAld({{"BIG.PMS", tiny}});
  const Bytes header = quorvex::testkit::entryHeaderBytes("BIG.PMS", 0x7FFFFFFF);
  std::copy(header.begin(), header.end(), huge.begin() + 256);
  seed("walk_archive", "entry-claims-2gib", withFlags(0, huge));

  const std::pair<const char*, const char*> names[] = {
      {"plain", "CG01.PMS"},
      {"climbing", "..\\..\\x.PMS"},
      {"kanji-backslash", "\x95\x5C.PMS"},
      {"drive-directory", "C:\\dir\\x.vsp"},
      {"two-dots", "a.b.pms"},
      {"pattern", "data\\*.ald"},
      {"lead-byte-slash", "\x81/x.PMS"},
  };
  for (const auto& [what, name] : names) {
    const std::string text = name;
    seed("names", what, Bytes(text.begin(), text.end()));
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvex_make_seeds CORPUS_DIRECTORY\n");
    return 2;
  }
  corpus = argv[1];
  decoderSeeds();
  kernelSeeds();
  converterSeeds();
  archiveSeeds();
  std::fprintf(stderr, "%d seeds written\n", written);
  return 0;
}
