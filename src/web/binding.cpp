// The page's way into the converter. The page's worker calls these functions, compiled to
// WebAssembly on one thread; they walk an archive and convert its pictures with the
// program's own code and hand back plain records in the module's memory, which the worker
// reads and copies before its next call.
//
// The user's files stay in the browser: an archive is read a slice at a time through
// `readFileBytes`, which the worker answers from the File with a synchronous read, so that
// a large archive is never loaded whole, as the program never loads one whole.

#include "archive/ald_table.h"
#include "bitmap/bmp_image.h"
#include "console/report.h"
#include "console/shift_jis.h"
#include "files/block.h"
#include "files/le_bytes.h"
#include "files/names.h"
#include "formats/pms.h"
#include "formats/vsp.h"

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads up to `length` bytes at `offset` of the file the worker knows as `file` into
// `into`; the number of bytes read (fewer at the file's end), or -1 when the read failed.
EM_JS(int, readFileBytes, (int file, double offset, std::uint8_t* into, int length),
      { return Module["readFileBytes"](file, offset, into, length); });

namespace quorvex::web {
namespace {

// A byte source over the worker's file: every read checked against the file's size.
struct WebFile {
  int id = 0;
  std::int64_t size = 0;
};

bool readExactly(const WebFile& file, std::int64_t offset, std::span<std::uint8_t> into) {
  if (offset < 0 || offset > file.size ||
      static_cast<std::uint64_t>(file.size - offset) < into.size()) {
    return false;
  }
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t asked = std::min<std::size_t>(into.size() - done, 1u << 30);
    const int got = readFileBytes(file.id, static_cast<double>(offset) + static_cast<double>(done),
                                  into.data() + done, static_cast<int>(asked));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The record of one entry that the listing hands the worker, 32 bytes:
//   0   u32  k, the entry's place in the pointer table
//   4   u32  position of its header in bytes
//   8   i32  data size as the header gives it
//   12  u8   1 when the header could be read, 0 when it lies past the archive's end
//   13  i8   NameKind of the stored name
//   14  u8   length of the stored name (at most 16)
//   15  u8   1 when the archive holds the whole data, else 0
//   16  16   the stored name's bytes
//   32  u8   where its output name starts (the part after its last backslash, slash or
//            colon, under which the program writes the entry)
//   33  3    0
constexpr std::size_t entryRecordSize = 36;

// The listing: a 16-byte head, then the records.
//   0   i32  0 listed; 1 the pointer table could not be read
//   4   u32  the number of records
//   8   i32  the files count of a listing of every entry (/L /A)
//   12  i32  its byte total, a 32-bit signed value that wraps as the program's does
std::vector<std::uint8_t> listing;

struct Kept {
  Block data;
  ImageBlocks image;
  std::vector<std::uint8_t> pixels; // RGBA of the last picture, when asked for
  std::string lines;                // the program's lines for the last picture
  std::string bmpName;
  std::array<std::int32_t, 16> result{};
} kept;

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

// Converts `bytes` as the kind says and fills `kept.result`:
//   0 Refusal, 1 whether the size line was shown, 2 ImageFormat, 3 width, 4 height, 5 bits,
//   6 address of the BMP file, 7 its size, 8 address of the RGBA pixels, 9 their size,
//   10 address of the program's lines, 11 their length, 12 address of the BMP file's name,
//   13 its length.
// The name is the one the program shows for the picture; the lines are those it prints.
std::int32_t* convertBytes(std::span<const std::uint8_t> bytes, int kind, bool widen16,
                           bool wantPixels, std::string_view name) {
  const Conversion conversion = kind == static_cast<int>(NameKind::Pms)
                                    ? convertPms(bytes, widen16, kept.image)
                                    : convertVsp(bytes, kept.image);
  kept.bmpName = bmpNameOf(name);
  kept.lines.clear();
  const std::string shownName(name);
  appendConversion(kept.lines, shownName.c_str(), conversion.report, kept.bmpName.c_str(), true);
  kept.pixels.clear();
  std::span<const std::uint8_t> bmp;
  if (conversion.image) {
    bmp = bmpFileOf(*conversion.image);
    if (wantPixels) rgbaOfBmp(bmp, kept.pixels);
  }
  auto& r = kept.result;
  r.fill(0);
  r[0] = static_cast<std::int32_t>(conversion.report.refusal);
  r[1] = conversion.report.hasSizeLine ? 1 : 0;
  r[2] = static_cast<std::int32_t>(conversion.report.size.format);
  r[3] = conversion.report.size.width;
  r[4] = conversion.report.size.height;
  r[5] = conversion.report.size.bits;
  r[6] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(bmp.data()));
  r[7] = static_cast<std::int32_t>(bmp.size());
  r[8] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(kept.pixels.data()));
  r[9] = static_cast<std::int32_t>(kept.pixels.size());
  r[10] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(kept.lines.data()));
  r[11] = static_cast<std::int32_t>(kept.lines.size());
  r[12] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(kept.bmpName.data()));
  r[13] = static_cast<std::int32_t>(kept.bmpName.size());
  return r.data();
}

std::int32_t* refuseBroken(std::string_view name) {
  kept.bmpName = bmpNameOf(name);
  kept.lines.clear();
  const std::string shownName(name);
  appendConversion(kept.lines, shownName.c_str(), ConversionReport{Refusal::DataBroken, false, {}},
                   kept.bmpName.c_str(), false);
  auto& r = kept.result;
  r.fill(0);
  r[0] = static_cast<std::int32_t>(Refusal::DataBroken);
  r[10] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(kept.lines.data()));
  r[11] = static_cast<std::int32_t>(kept.lines.size());
  return r.data();
}

// A picture's blocks are kept for the next one unless it was a large one, as a worker of
// the program keeps them.
void trimKeptBlocks() {
  trimBlock(kept.data, keptImageBlock);
  trimBlock(kept.image.work, keptImageBlock);
  trimBlock(kept.image.bmp, keptImageBlock);
}

} // namespace
} // namespace quorvex::web

using namespace quorvex;
using namespace quorvex::web;

extern "C" {

// Walks the archive's pointer table as the program does and lists every entry; returns the
// listing's address, its size in `*size`.
EMSCRIPTEN_KEEPALIVE std::uint8_t* quorvexList(int file, double fileSize, std::uint32_t* size) {
  const WebFile source{file, static_cast<std::int64_t>(fileSize)};
  listing.assign(16, 0);
  const std::optional<std::vector<std::uint8_t>> table =
      readPointerTable(source.size, [&](std::int64_t offset, std::span<std::uint8_t> into) {
        return readExactly(source, offset, into);
      });
  if (!table) {
    putU32(listing, 0, 1);
    *size = static_cast<std::uint32_t>(listing.size());
    return listing.data();
  }
  std::uint32_t records = 0;
  std::int32_t files = 0;
  std::uint32_t total = 0;
  forEachEntryPosition(*table, [&](std::size_t k, std::int64_t position) {
    const std::size_t at = listing.size();
    listing.resize(at + entryRecordSize, 0);
    putU32(listing, at, static_cast<std::uint32_t>(k));
    std::array<std::uint8_t, entryHeaderSize> header{};
    const bool read = position <= largestArchiveOffset && readExactly(source, position, header);
    putU32(listing, at + 4,
           static_cast<std::uint32_t>(position <= largestArchiveOffset ? position : 0));
    if (read) {
      const EntryHeader entry = parseEntryHeader(header);
      const std::string_view name(entry.name.data());
      putU32(listing, at + 8, static_cast<std::uint32_t>(entry.dataSize));
      listing[at + 12] = 1;
      listing[at + 13] = static_cast<std::uint8_t>(static_cast<std::int8_t>(classifyName(name)));
      listing[at + 14] = static_cast<std::uint8_t>(name.size());
      const std::int64_t dataStart = position + static_cast<std::int64_t>(entryHeaderSize);
      listing[at + 15] = entry.dataSize >= 0 && dataStart <= source.size &&
                                 source.size - dataStart >= entry.dataSize
                             ? 1
                             : 0;
      std::memcpy(listing.data() + at + 16, name.data(), name.size());
      listing[at + 32] = static_cast<std::uint8_t>(name.size() - outputNameOf(name).size());
      ++files;
      total += static_cast<std::uint32_t>(entry.dataSize);
    }
    ++records;
  });
  putU32(listing, 4, records);
  putU32(listing, 8, static_cast<std::uint32_t>(files));
  putU32(listing, 12, total);
  *size = static_cast<std::uint32_t>(listing.size());
  return listing.data();
}

// Reads the entry's data (or a loose file whole, at position -32) and converts it: `kind`
// is NameKind Pms or Vsp. The name is the stored name; the program's output name is taken
// from it. Returns the result record of `convertBytes`.
EMSCRIPTEN_KEEPALIVE std::int32_t* quorvexConvertEntry(int file, double fileSize, double position,
                                                       std::int32_t dataSize, int kind,
                                                       const char* storedName, int nameLength,
                                                       int widen16, int wantPixels) {
  const WebFile source{file, static_cast<std::int64_t>(fileSize)};
  const std::string_view name =
      outputNameOf(std::string_view(storedName, static_cast<std::size_t>(nameLength)));
  trimKeptBlocks();
  const std::int64_t dataStart =
      static_cast<std::int64_t>(position) + static_cast<std::int64_t>(entryHeaderSize);
  if (dataSize < 0 || dataStart < 0 || dataStart > source.size ||
      source.size - dataStart < dataSize) {
    return refuseBroken(name);
  }
  const std::optional<std::span<std::uint8_t>> data =
      takeBlock(kept.data, static_cast<std::uint64_t>(dataSize));
  if (!data || !readExactly(source, dataStart, *data)) return refuseBroken(name);
  return convertBytes(*data, kind, widen16 != 0, wantPixels != 0, name);
}

// Converts bytes already in the module's memory: the benchmark's decoding, with no read.
EMSCRIPTEN_KEEPALIVE std::int32_t*
quorvexConvertBytes(const std::uint8_t* bytes, std::uint32_t length, int kind, int widen16) {
  return convertBytes(std::span<const std::uint8_t>(bytes, length), kind, widen16 != 0, false,
                      "BENCH");
}

// The stored name in stretches: for each, its start, its length and 1 when it holds whole
// Shift_JIS characters, 0 for a byte that starts none (shown escaped, as the console shows
// it). Returns the number of stretches written into `runs`, which has room for 3 values
// for each byte and 3 more.
EMSCRIPTEN_KEEPALIVE int quorvexSplitName(const char* bytes, int length, std::int32_t* runs) {
  const ShiftJisSplit split =
      splitShiftJis(std::string_view(bytes, static_cast<std::size_t>(length)));
  int count = 0;
  for (const ShiftJisRun& run : split.runs) {
    runs[3 * count] = static_cast<std::int32_t>(run.start);
    runs[3 * count + 1] = static_cast<std::int32_t>(run.length);
    runs[3 * count + 2] = run.characters ? 1 : 0;
    ++count;
  }
  if (split.heldBack > 0) {
    runs[3 * count] = length - 1;
    runs[3 * count + 1] = 1;
    runs[3 * count + 2] = 0;
    ++count;
  }
  return count;
}

} // extern "C"
