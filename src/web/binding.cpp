// The binding's records and the byte source over the worker's file (web/binding.h).

#include "web/binding.h"

#include "archive/ald_table.h"
#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "console/report.h"
#include "files/block.h"
#include "files/le_bytes.h"
#include "files/names.h"
#include "formats/pms.h"
#include "formats/vsp.h"
#include "text/shift_jis.h"
#include "text/texts.h"

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads up to `length` bytes at `offset` of the file the worker knows as `file` into
// `into`, through a view of this module's own memory; the number of bytes read (fewer at
// the file's end), or -1 when the read failed.
EM_JS(int, readFileBytes, (int file, double offset, std::uint8_t* into, int length),
      { return Module["readFileBytes"](file, offset, HEAPU8.subarray(into, into + length)); });

namespace quorvex::web {
namespace {

bool readWorkerFile(const void* context, std::int64_t offset, std::span<std::uint8_t> into) {
  const int id = *static_cast<const int*>(context);
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t asked = std::min<std::size_t>(into.size() - done, 1u << 30);
    const int got = readFileBytes(id, static_cast<double>(offset) + static_cast<double>(done),
                                  into.data() + done, static_cast<int>(asked));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

constexpr std::size_t listingHeadSize = 16;
constexpr std::size_t entryRecordSize = 36;
std::vector<std::uint8_t> listing;

struct Kept {
  Block data;
  ImageBlocks image;
  std::vector<std::uint8_t> pixels; // RGBA of the last picture, when asked for
  std::string lines;                // the program's lines for the last picture
  std::string bmpName;
  std::array<std::int32_t, 16> result{};
} kept;

std::string text;

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  writeU32le(bytes, at, value);
}

// The BMP file's pixels as RGBA, top row first, for a canvas. Colours of the 16-bit kind
// are widened as the 24-bit files widen them, so both show the same picture.
void rgbaOfBmp(std::span<const std::uint8_t> bmp, std::vector<std::uint8_t>& rgba) {
  const auto width = static_cast<std::size_t>(readI32le(bmp, 18));
  const auto height = static_cast<std::size_t>(readI32le(bmp, 22));
  const std::uint16_t bits = readU16le(bmp, 28);
  const std::uint32_t pixelOffset = readU32le(bmp, 10);
  const auto stride = static_cast<std::size_t>(rowStride(std::uint64_t{width} * bits / 8));
  rgba.assign(width * height * 4, 255);
  const auto widen5 = [](unsigned c) { return static_cast<std::uint8_t>(c << 3 | c >> 2); };
  const auto widen6 = [](unsigned c) { return static_cast<std::uint8_t>(c << 2 | c >> 4); };
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bmp.data() + pixelOffset + (height - 1 - y) * stride;
    std::uint8_t* out = rgba.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x, out += 4) {
      const std::uint8_t* colour = nullptr;
      switch (bits) {
      case 4: colour = bmp.data() + 54 + 4 * ((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15); break;
      case 8: colour = bmp.data() + 54 + 4 * row[x]; break;
      case 24: colour = row + 3 * x; break;
      case 16: {
        const unsigned p = row[2 * x] | static_cast<unsigned>(row[2 * x + 1]) << 8;
        out[0] = widen5(p >> 11);
        out[1] = widen6(p >> 5 & 0x3F);
        out[2] = widen5(p & 0x1F);
        continue;
      }
      default: continue;
      }
      out[0] = colour[2];
      out[1] = colour[1];
      out[2] = colour[0];
    }
  }
}

std::int32_t address(const void* pointer) {
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

ConversionRecord recordOf(const ConversionReport& report, std::span<const std::uint8_t> bmp) {
  auto& r = kept.result;
  r.fill(0);
  r[0] = static_cast<std::int32_t>(report.refusal);
  r[1] = report.hasSizeLine ? 1 : 0;
  r[2] = static_cast<std::int32_t>(report.size.format);
  r[3] = report.size.width;
  r[4] = report.size.height;
  r[5] = report.size.bits;
  r[6] = address(bmp.data());
  r[7] = static_cast<std::int32_t>(bmp.size());
  r[8] = address(kept.pixels.data());
  r[9] = static_cast<std::int32_t>(kept.pixels.size());
  r[10] = address(kept.lines.data());
  r[11] = static_cast<std::int32_t>(kept.lines.size());
  r[12] = address(kept.bmpName.data());
  r[13] = static_cast<std::int32_t>(kept.bmpName.size());
  return r.data();
}

// The conversion's lines as the program prints them for the picture named `name`.
void renderLines(std::string_view name, const ConversionReport& report) {
  kept.bmpName = bmpNameOf(name);
  // The page shows the bytes that a pipe gets: the stored name, and the ".BMP" name made of
  // its bytes.
  ConsoleLines lines;
  appendConversion(lines, EntryName{name}, report, FileName{kept.bmpName, kept.bmpName}, true);
  kept.lines = consoleBytesOf(lines);
}

ConversionRecord convert(std::span<const std::uint8_t> bytes, int kind, bool widen16,
                         bool wantPixels, std::string_view name) {
  const Conversion conversion = kind == static_cast<int>(NameKind::Pms)
                                    ? convertPms(bytes, widen16, kept.image)
                                    : convertVsp(bytes, kept.image);
  renderLines(name, conversion.report);
  kept.pixels.clear();
  std::span<const std::uint8_t> bmp;
  if (conversion.image) {
    bmp = bmpFileOf(*conversion.image);
    // A picture is shown up to as many pixels as a block holds bytes in RGBA; a larger one
    // (up to 16 times the pixels, at 4 bits) is saved, not drawn.
    const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(readI32le(bmp, 18))} *
                                 static_cast<std::uint32_t>(readI32le(bmp, 22));
    if (wantPixels && 4 * pixels <= largestBlock) rgbaOfBmp(bmp, kept.pixels);
  }
  return recordOf(conversion.report, bmp);
}

// A picture's blocks are kept for the next one unless it was a large one, as a worker of
// the program keeps them.
void trimKeptBlocks() {
  trimBlock(kept.data, keptImageBlock);
  trimBlock(kept.image.work, keptImageBlock);
  trimBlock(kept.image.bmp, keptImageBlock);
}

} // namespace

ByteSource workerFile(const int& id, std::int64_t size) {
  return ByteSource{&id, size, readWorkerFile};
}

std::span<const std::uint8_t> listArchive(const ByteSource& archive) {
  listing.assign(listingHeadSize, 0);
  const std::optional<std::vector<std::uint8_t>> table = readPointerTable(archive);
  if (!table) {
    putU32(listing, 0, 1);
    return listing;
  }
  std::uint32_t records = 0;
  std::int32_t files = 0;
  std::uint32_t total = 0;
  forEachEntryPosition(*table, [&](std::size_t k, std::int64_t position) {
    const std::size_t at = listing.size();
    listing.resize(at + entryRecordSize, 0);
    putU32(listing, at, static_cast<std::uint32_t>(k));
    ++records;
    const std::optional<EntryHeader> header = readEntryHeader(archive, position);
    if (!header) return;
    const std::string_view name(header->name.data());
    putU32(listing, at + 4, static_cast<std::uint32_t>(position));
    putU32(listing, at + 8, static_cast<std::uint32_t>(header->dataSize));
    listing[at + 12] = 1;
    listing[at + 13] = static_cast<std::uint8_t>(static_cast<std::int8_t>(classifyName(name)));
    listing[at + 14] = static_cast<std::uint8_t>(name.size());
    listing[at + 15] = holdsEntryData(archive, position, header->dataSize) ? 1 : 0;
    std::memcpy(listing.data() + at + 16, name.data(), name.size());
    listing[at + 32] = static_cast<std::uint8_t>(name.size() - outputNameOf(name).size());
    // Every entry counts in a listing of every entry, its size in the wrapping total.
    ++files;
    total += static_cast<std::uint32_t>(header->dataSize);
  });
  putU32(listing, 4, records);
  putU32(listing, 8, static_cast<std::uint32_t>(files));
  putU32(listing, 12, total);
  return listing;
}

ConversionRecord convertEntry(const ByteSource& archive, std::int64_t position,
                              std::int32_t dataSize, int kind, std::string_view storedName,
                              bool widen16, bool wantPixels) {
  const std::string_view name = outputNameOf(storedName);
  trimKeptBlocks();
  kept.pixels.clear();
  if (!readEntryData(archive, position, dataSize, kept.data)) {
    renderLines(name, ConversionReport{Refusal::DataBroken, false, {}});
    return recordOf(ConversionReport{Refusal::DataBroken, false, {}}, {});
  }
  return convert(
      std::span<const std::uint8_t>(kept.data.bytes.get(), static_cast<std::size_t>(dataSize)),
      kind, widen16, wantPixels, name);
}

ConversionRecord convertBytes(std::span<const std::uint8_t> bytes, int kind, bool widen16) {
  trimKeptBlocks();
  return convert(bytes, kind, widen16, false, "BENCH");
}

const char* programText(int which, std::string_view name, std::uint32_t* length) {
  // The name's bytes as they stand, as a pipe gets them.
  ConsoleLines lines;
  switch (which) {
  case 0: appendFormatted(lines, texts::dataBroken, EntryName{name}); break;
  case 1: appendFormatted(lines, texts::notAnArchive, EntryName{name}); break;
  default: appendLine(lines, texts::outOfMemory); break;
  }
  text = consoleBytesOf(lines);
  *length = static_cast<std::uint32_t>(text.size());
  return text.data();
}

int splitName(std::string_view bytes, std::int32_t* runs) {
  const ShiftJisSplit split = splitShiftJis(bytes);
  int count = 0;
  const auto add = [&](std::size_t start, std::size_t length, bool characters) {
    runs[3 * count] = static_cast<std::int32_t>(start);
    runs[3 * count + 1] = static_cast<std::int32_t>(length);
    runs[3 * count + 2] = characters ? 1 : 0;
    ++count;
  };
  for (const ShiftJisRun& run : split.runs)
    add(run.start, run.length, run.characters);
  if (split.heldBack > 0) add(bytes.size() - 1, 1, false);
  return count;
}

} // namespace quorvex::web
