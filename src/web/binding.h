#pragma once

// The page's way into the converter: a walk of an archive and the conversion of its
// pictures with the program's own code, over a file that the page's worker reads for it a
// slice at a time (`readFileBytes`, web/exports.cpp), so that a large archive is never
// loaded whole, as the program never loads one whole. Results are plain records in the
// module's memory, which the worker copies before its next call.

#include "files/byte_source.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvex::web {

// The worker's file `id` of `size` bytes as a byte source.
ByteSource workerFile(const int& id, std::int64_t size);

// The listing of every entry, as /L /A lists them: a 16-byte head, then a 36-byte record
// for each entry that the walk visits.
//   head    0 i32  0 listed; 1 the pointer table could not be read
//           4 u32  the number of records
//           8 i32  the files count of /L /A
//           12 i32 its byte total, a 32-bit signed value that wraps as the program's does
//   record  0 u32  k, the entry's place in the pointer table
//           4 u32  position of its header in bytes
//           8 i32  data size as the header gives it
//           12 u8  1 when the header could be read, 0 when it lies past the archive's end
//           13 i8  NameKind of the stored name
//           14 u8  length of the stored name (at most 16)
//           15 u8  1 when the archive holds the whole data, else 0
//           16 16  the stored name's bytes
//           32 u8  where its output name starts (the part after its last backslash,
//                  slash or colon, under which the program writes the entry)
//           33 3   0
std::span<const std::uint8_t> listArchive(const ByteSource& archive);

// The result of a conversion, 16 values:
//   0 Refusal, 1 whether the size line was shown, 2 ImageFormat, 3 width, 4 height, 5 bits,
//   6 address of the BMP file, 7 its size, 8 address of the RGBA pixels (top row first),
//   9 their size (0 when the picture has more pixels than a block of RGBA holds, and is
//   saved, not shown), 10 address of the program's lines for the picture, 11 their length,
//   12 address of the BMP file's name, 13 its length.
// The addresses stay good until the next conversion.
using ConversionRecord = std::int32_t*;

// Reads the entry whose header is at `position` (a loose file: position -32, its whole
// size) and converts it as `kind` (NameKind Pms or Vsp) says; `storedName` is the entry's
// name, whose output name the program shows.
ConversionRecord convertEntry(const ByteSource& archive, std::int64_t position,
                              std::int32_t dataSize, int kind, std::string_view storedName,
                              bool widen16, bool wantPixels);

// Converts bytes already in memory: the benchmark's decoding, with no read.
ConversionRecord convertBytes(std::span<const std::uint8_t> bytes, int kind, bool widen16);

// A text of the program with a name, for what the page shows in the program's words
// without a conversion: 0 "%s : データが壊れています." (an archive whose table or an entry
// whose header cannot be read), 1 "%sはALDファイルではありません." (a file of another
// kind), 2 "メモリが足りません." (the module ran out of memory). The lines, and their
// length in `*length`.
const char* programText(int which, std::string_view name, std::uint32_t* length);

// The bytes in stretches, as the console shows them: for each, its start, its length and 1
// when it holds whole Shift_JIS characters, 0 for a byte that starts none (shown
// escaped). `runs` has room for 3 values for each byte and 3 more; returns the count.
int splitName(std::string_view bytes, std::int32_t* runs);

} // namespace quorvex::web
