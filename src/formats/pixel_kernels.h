#pragma once

// The inner loops that set the decoders' speed, each in a plain form that every build has
// and, on x86-64, in SSE2, SSSE3 and AVX2 forms. One table of function pointers holds the
// forms in use: the best the processor has, chosen once at start-up in pixel_kernels.cpp
// (the one place that asks the processor), or a lower level a test asks for. Every form
// gives the same bytes and counts as the plain one on every input.
//
//   literals8    the 8-bit stream's pixels (00-F7, F9-FB) and escapes (F8 v), up to a code
//   runs8        the whole 8-bit run-length stream, its codes dispatched and stored in one
//                loop (decodeRuns8 checks the sizes and calls it)
//   literals16   the 16-bit stream's pixels (00-F7 h), escapes (F8 lo hi) and packed runs
//                (F9 n g b0 .. bn), up to any other code
//   packed16     the pixels of one packed run, from the shared byte g and their own bytes
//   widen565     RGB565 pixels widened to B, G, R bytes, as the 24-bit BMP rows hold them
//   pms16Codes   the 16-bit stream's codes, all of them, while the stream and the work
//                buffer hold the most that one code reads and writes (the vector forms only;
//                the decoder's careful loop is the plain one)
//   pack16Colour the groups of sixteen rows of decoded 16-colour byte columns, four or more,
//                packed into the 4-bit BMP rows
//   planeLiterals the 16-colour stream's literal bytes (08-FF) and escapes (07 v), down the
//                rest of a byte column (its strips lie one after the other)
//   planeColumn  the 16-colour stream's codes, all of them, down one byte column of an image of
//                several (the AVX2 form only; the decoder's careful loop is the plain one)
//
// The literal loops may store whole vectors: besides the bytes they report, they may change
// any byte up to the room they are given, which the decoders write again before anything
// reads it (the room never passes the row's end). packed16 and widen565 write exactly
// their output.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvex {

// What a literal loop took: pixels written and stream bytes read.
struct LiteralTake {
  std::size_t pixels;
  std::size_t bytes;
};

// `in` holds `available` stream bytes, starting at a pixel or escape; `out` has room for
// `room` pixels (room >= 1). Stops before a run code, before an escape (or packed run) the
// stream or the room cannot hold whole, or when the room or the stream ends.
using Literals8 = LiteralTake (*)(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                                  std::size_t room);
// The stream into `work` as decodeRuns8 describes it, for rows of `rowBytes` (at least 1)
// in `stride` (at least rowBytes), `height` of them (at least 1), `work` not empty.
using Runs8 = bool (*)(std::span<const std::uint8_t> stream, std::size_t rowBytes,
                       std::size_t height, std::size_t stride, std::span<std::uint8_t> work);
using Literals16 = LiteralTake (*)(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                                   std::size_t room);
// `count` pixels from the shared byte `g` and the `count` bytes at `own`, two bytes each.
using Packed16 = void (*)(std::uint8_t g, const std::uint8_t* own, std::size_t count,
                          std::uint8_t* out);
// `count` pixels of two bytes each (low byte first) into 3 * count bytes B, G, R.
using Widen565 = void (*)(const std::uint8_t* pixels, std::size_t count, std::uint8_t* out);

// The packed pixel of F9: the shared byte g holds the top bits of each component, the
// pixel's own byte b the low bits (R = g7-5 b7-6, G = g4-3 b5-2, B = g2-0 b1-0).
constexpr std::uint8_t packedLow(std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((b & 0x1C) << 3 | (g & 0x07) << 2 | (b & 0x03));
}
constexpr std::uint8_t packedHigh(std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((g & 0xE0) | (b & 0xC0) >> 3 | (g & 0x18) >> 2 |
                                   (b & 0x20) >> 5);
}

// The whole groups of sixteen rows (rows 0 to height / 16 * 16 - 1) of `columns` (a
// multiple of 4) neighbouring byte columns of a 16-colour image, decoded each into
// 4 * height contiguous bytes (plane k's rows at k * height), the columns `columnSize` bytes
// apart from `first`, packed into the pixel area: image row y at
// pixels + (height - 1 - y) * rowBytes, its 4 * columns bytes from `at`. Each column's eight
// pixels become four bytes, the left pixel of a pair in the high nibble, bit k of an index
// from plane k.
using Pack16Colour = void (*)(const std::uint8_t* first, std::size_t columnSize, std::size_t height,
                              std::size_t columns, std::uint8_t* pixels, std::size_t rowBytes,
                              std::size_t at);

// Where the 16-bit stream's decoding stands: the stream position, the output position, the
// end of the row being written (a run may have pushed its start along) and the rows not yet
// complete, the one being written among them.
struct Pms16Cursor {
  std::size_t ip;
  std::size_t o;
  std::size_t rowEnd;
  std::size_t rowsLeft;
};

// What stays fixed while the 16-bit stream is decoded. Bytes from o up to `wideEnd` (at most
// the buffer's `end`, and at most the end of the image's last row) are written again by the
// codes that follow before anything reads them, so a code may store whole vectors past its
// own bytes up to there.
struct Pms16Frame {
  const std::uint8_t* in;
  std::size_t inEnd;
  std::uint8_t* out;
  std::size_t end;
  std::size_t wideEnd;
  std::size_t stride;
  std::size_t rowBytes;
};

// The most stream bytes one code reads (F9 with 256 pixels) and output bytes it writes with
// its whole vectors: FC with 257 pairs of pixels, 1028 bytes, then a 32-byte store of zeros
// where the row it ends has its padding (the AVX2 loop's runs and copies step 64 bytes at a
// time, which for those 1028 bytes reaches 1088).
constexpr std::size_t pms16CodeReach = 3 + 256;
constexpr std::size_t pms16CodeStores = 1028 + 32 + 32;

// Decodes codes while `ip + pms16CodeReach <= inEnd`, `o + pms16CodeStores <= wideEnd` and
// rows are left, giving the bytes of the careful loop (in pms16.cpp). Needs
// `o >= 2 * stride + 2` (every copy reads inside the buffer) and `stride >= 32` (every copy
// reads from at least a vector back). Where it stops is for the careful loop to go on from.
using Pms16Codes = Pms16Cursor (*)(const Pms16Frame& frame, Pms16Cursor at);
// `in` holds `available` stream bytes, starting at a literal or escape; `out` is where the
// next of the column's `rows` bytes goes (rows >= 1), with room for planeLiteralsRoom bytes
// more after them, which any form may change. Takes literals and escapes until the rows are full,
// and stops before any other code, an escape without its value, or the stream's end.
constexpr std::size_t planeLiteralsRoom = 128;
using PlaneLiterals = LiteralTake (*)(const std::uint8_t* in, std::size_t available,
                                      std::uint8_t* out, std::size_t rows);

// Where the 16-colour stream stands: its bytes, the position of its next code, and the invert
// mask, which the end of a strip or of a column does not clear.
struct PlaneStream {
  const std::uint8_t* in;
  std::size_t length;
  std::size_t pos;
  std::uint8_t invertMask;
};

// The codes of one byte column of a 16-colour image of more than one column: its four strips
// into the 4 * height bytes at `column` (plane k's rows from k * height), its column copies
// from the 4 * height bytes at `left` (the column to its left; zeros for the first column).
// The same bytes as the decoder's careful loop (in vsp_planes.cpp). Runs and copies store
// whole vectors past their own bytes, and the literal stretches their kernel's room: any byte
// up to planeColumnRoom past the column may change, and the copies read as far past `left`
// and past the column. False when the stream runs out, and then `stream` may be anywhere.
constexpr std::size_t planeColumnRoom = planeLiteralsRoom;
using PlaneColumn = bool (*)(PlaneStream& stream, std::uint8_t* column, const std::uint8_t* left,
                             std::size_t height);

enum class KernelLevel { Plain, Sse2, Ssse3, Avx2 };

struct PixelKernels {
  KernelLevel level;
  Literals8 literals8;
  Runs8 runs8;
  Literals16 literals16;
  Packed16 packed16;
  Widen565 widen565;
  Pack16Colour pack16Colour;
  Pms16Codes pms16Codes; // none at the plain level
  PlaneLiterals planeLiterals;
  PlaneColumn planeColumn; // the AVX2 level only
};

// The forms in use.
const PixelKernels& pixelKernels();

// The highest level this build and this processor have.
KernelLevel bestKernelLevel();

// Uses the forms of `level` from now on, for tests and benchmarks that compare the levels;
// false, and nothing changed, when this build or this processor lacks it.
bool useKernelLevel(KernelLevel level);

const char* kernelLevelName(KernelLevel level);

// The plain forms, which the others fall back on near the ends of their input.
LiteralTake literals8Plain(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                           std::size_t room);
bool runs8Plain(std::span<const std::uint8_t> stream, std::size_t rowBytes, std::size_t height,
                std::size_t stride, std::span<std::uint8_t> work);
LiteralTake literals16Plain(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                            std::size_t room);
void packed16Plain(std::uint8_t g, const std::uint8_t* own, std::size_t count, std::uint8_t* out);
void widen565Plain(const std::uint8_t* pixels, std::size_t count, std::uint8_t* out);
void pack16ColourPlain(const std::uint8_t* first, std::size_t columnSize, std::size_t height,
                       std::size_t columns, std::uint8_t* pixels, std::size_t rowBytes,
                       std::size_t at);
LiteralTake planeLiteralsPlain(const std::uint8_t* in, std::size_t available, std::uint8_t* out,
                               std::size_t rows);

} // namespace quorvex
