#include "formats/vsp_planes.h"

#include "formats/pixel_kernels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quorvex {
namespace {

// Where a column copy takes its bytes. A byte column copies the one to its left at the same
// row. The first of several columns would copy the row above of the last column, which is
// not written yet, so it reads 0; a single column is its own left neighbour one row up, so
// its column copy repeats the byte above (0 above the first row of plane 0).
enum class LeftSource { Column, Zeros, ByteAbove };

// A column of the WorkBuffer is position t = k * H + y of the column (plane k, row y): a run
// past a strip's end goes on into the next plane of the same column at rows 0.., and past
// the fourth plane into the spare row of four planes. A byte there can only be read by a
// copy that writes past the fourth plane itself (a column copy reads the same position,
// a plane copy or the byte above an earlier one), so it never reaches a pixel: the columns
// here end with the fourth plane, and every run is cut there.

// How far past a column's end the scratch lets its wide stores and loads go: into the next
// column of the block, which is decoded after it, or into the spare bytes after the last.
// The careful loop's runs and copies reach 31 bytes past their end, literal stretches the
// literal kernel's room, and the column kernel's stores planeColumnRoom.
constexpr std::size_t chunkSlack = std::max({std::size_t{64}, planeLiteralsRoom, planeColumnRoom});

// One byte column, contiguous: plane 0's H bytes, then planes 1 to 3. Every operation
// starts inside the column, and at least chunkSlack bytes of the scratch follow its end.
struct ScratchColumn {
  std::uint8_t* bytes;
  const std::uint8_t* left; // the column to the left, as long (LeftSource::Column only)
  LeftSource source;
  std::uint64_t size; // 4 * H
  PlaneLiterals takeLiterals;

  std::uint64_t cut(std::uint64_t t, std::uint64_t count) const {
    return std::min(count, size - t);
  }
  // Runs store 32 bytes whatever their length, then sixteen at a time, the last store
  // reaching up to 31 bytes past the run's end, into the slack at the column's end at most:
  // every byte of the column after a run is written again by the codes that follow before
  // anything reads it (copies read earlier bytes of the column, and the column to the
  // left), and the next column is decoded whole before anything reads it. Most runs are
  // short: their stores go without a loop, and so without a loop's branch to guess.
  void repeat(std::uint64_t t, std::uint64_t count, std::uint64_t pattern) {
    const std::uint64_t n = cut(t, count);
    std::uint8_t* out = bytes + t;
    for (std::uint64_t i = 0; i < 32; i += 8)
      std::memcpy(out + i, &pattern, 8);
    for (std::uint64_t i = 32; i < n; i += 16) {
      std::memcpy(out + i, &pattern, 8);
      std::memcpy(out + i + 8, &pattern, 8);
    }
  }
  void fill(std::uint64_t t, std::uint64_t count, std::uint8_t value) {
    repeat(t, count, value * 0x0101010101010101u);
  }
  void pairs(std::uint64_t t, std::uint64_t count, std::uint8_t a, std::uint8_t b) {
    const std::uint8_t pattern[8] = {a, b, a, b, a, b, a, b};
    std::uint64_t word;
    std::memcpy(&word, pattern, 8);
    repeat(t, count, word);
  }
  // Takes literal bytes (08-FF) from the front of `from`, and the escaped literals (07 v)
  // among them, down the `rows` rows left in the column at most and from the `available`
  // bytes of the stream; returns the rows written and sets `used` to the bytes taken. Stops
  // before any other code, or an escape without its byte. The kernel may store up to
  // planeLiteralsRoom bytes past those rows, into the slack at most (rows <= size - t), and
  // the codes that follow write those bytes again before anything reads them.
  std::uint64_t literals(std::uint64_t t, const std::uint8_t* from, std::uint64_t rows,
                         std::uint64_t available, std::uint64_t& used) {
    const LiteralTake take = takeLiterals(from, static_cast<std::size_t>(available), bytes + t,
                                          static_cast<std::size_t>(rows));
    used = take.bytes;
    return take.pixels;
  }
  void put(std::uint64_t t, std::uint8_t value) { bytes[t] = value; }
  void copyColumn(std::uint64_t t, std::uint64_t count) {
    switch (source) {
    case LeftSource::Column: {
      const std::uint64_t n = cut(t, count);
      std::uint8_t* out = bytes + t;
      // The left column is as long, slack and all. In a short column the bytes past the run
      // that a wide copy reads may be the ones it writes: each chunk is read whole before it
      // is stored.
      const std::uint8_t* from = left + t;
      std::uint8_t chunk[32];
      std::memcpy(chunk, from, 32);
      std::memcpy(out, chunk, 32);
      for (std::uint64_t i = 32; i < n; i += 16) {
        std::memcpy(chunk, from + i, 16);
        std::memcpy(out + i, chunk, 16);
      }
      break;
    }
    case LeftSource::Zeros: fill(t, count, 0); break;
    case LeftSource::ByteAbove: fill(t, count, t > 0 ? bytes[t - 1] : 0); break;
    }
  }
  // Plane copy from `distance` bytes back in the same column (an earlier plane, same row),
  // 32 bytes first, as runs do, then sixteen at a time. The distance is a whole number of
  // planes, so within the strip the copy reads only bytes of earlier strips; a run longer
  // than the rest of its strip reads, past the strip's end, bytes it wrote itself (or, in
  // wide loads, had yet to write), but it writes them only into later strips of the column,
  // which write those bytes again before anything reads them, or past the fourth plane,
  // where nothing reads them.
  void copyPlane(std::uint64_t t, std::uint64_t count, std::uint64_t distance, std::uint8_t mask) {
    const std::uint64_t n = cut(t, count);
    std::uint8_t* out = bytes + t;
    const std::uint8_t* from = out - distance; // distance <= t
    // The mask in every byte of a word, made in a register: a mask byte put on the stack
    // and read back as a wider word would wait for its store.
    const std::uint64_t pattern = mask * 0x0101010101010101u;
    std::uint64_t chunk[4];
    std::memcpy(chunk, from, 32);
    for (std::uint64_t& word : chunk)
      word ^= pattern;
    std::memcpy(out, chunk, 32);
    for (std::uint64_t i = 32; i < n; i += 16) {
      std::memcpy(chunk, from + i, 16);
      chunk[0] ^= pattern;
      chunk[1] ^= pattern;
      std::memcpy(out + i, chunk, 16);
    }
  }
};

// One byte column in place in the pixel area, for images too tall for the scratch: plane k
// of row y is byte k of the column's four pixel bytes of that row, which hold the plane
// bytes until the column is packed.
struct PixelColumn {
  std::uint8_t* pixels;
  std::uint64_t rowBytes;
  std::uint64_t height;
  std::uint64_t column;
  LeftSource source;
  std::uint64_t size; // 4 * H

  // The pixel byte that holds position t of column m.
  std::size_t place(std::uint64_t m, std::uint64_t t) const {
    const std::uint64_t plane = t / height;
    const std::uint64_t y = t % height;
    return static_cast<std::size_t>((height - 1 - y) * rowBytes + 4 * m + plane);
  }
  std::uint8_t& byte(std::uint64_t t) const { return pixels[place(column, t)]; }
  std::uint8_t leftByte(std::uint64_t t) const {
    switch (source) {
    case LeftSource::Column: return pixels[place(column - 1, t)];
    case LeftSource::Zeros: return 0;
    case LeftSource::ByteAbove: return t > 0 ? byte(t - 1) : 0;
    }
    return 0;
  }
  std::uint64_t cut(std::uint64_t t, std::uint64_t count) const {
    return std::min(count, size - t);
  }
  void fill(std::uint64_t t, std::uint64_t count, std::uint8_t value) {
    for (std::uint64_t i = 0, n = cut(t, count); i < n; ++i)
      byte(t + i) = value;
  }
  void pairs(std::uint64_t t, std::uint64_t count, std::uint8_t a, std::uint8_t b) {
    for (std::uint64_t i = 0, n = cut(t, count); i < n; ++i)
      byte(t + i) = (i & 1) == 0 ? a : b;
  }
  // Literal bytes (08-FF) only: an escape is left to the code that reads it.
  std::uint64_t literals(std::uint64_t t, const std::uint8_t* from, std::uint64_t rows,
                         std::uint64_t available, std::uint64_t& used) {
    std::uint64_t count = 0;
    for (; count < rows && count < available && from[count] >= 0x08; ++count)
      byte(t + count) = from[count];
    used = count;
    return count;
  }
  void put(std::uint64_t t, std::uint8_t value) { byte(t) = value; }
  void copyColumn(std::uint64_t t, std::uint64_t count) {
    for (std::uint64_t i = 0, n = cut(t, count); i < n; ++i)
      byte(t + i) = leftByte(t + i);
  }
  void copyPlane(std::uint64_t t, std::uint64_t count, std::uint64_t distance, std::uint8_t mask) {
    for (std::uint64_t i = 0, n = cut(t, count); i < n; ++i)
      byte(t + i) = static_cast<std::uint8_t>(byte(t + i - distance) ^ mask);
  }
};

// The four strips of one byte column, read from the stream as decodeVspPlanes reads them.
// False when the stream runs out. The strips lie one after the other in the column, so a
// stretch of literals that fills a strip goes straight on into the next one: its next byte
// is the next strip's first code either way. Every other code that reaches its strip's end
// is cut there, and the next strip starts at its own first position.
template <typename Column> bool decodeColumn(PlaneStream& s, Column& column, std::uint64_t height) {
  const std::uint8_t* in = s.in;
  const std::size_t length = s.length;
  std::size_t pos = s.pos;
  const std::uint64_t size = 4 * height;
  for (std::uint64_t k = 0, start = 0; k < 4; ++k, start += height) {
    for (std::uint64_t r = 0; r < height;) {
      if (pos == length) return false;
      const std::uint64_t t = start + r; // below 4 * H: inside the column
      const std::uint8_t code = in[pos];
      switch (code) {
      case 0x00: { // column copy
        if (2 > length - pos) return false;
        const std::uint64_t count = in[pos + 1] + 1u;
        column.copyColumn(t, count);
        r += count;
        pos += 2;
        break;
      }
      case 0x01: { // fill
        if (3 > length - pos) return false;
        const std::uint64_t count = in[pos + 1] + 1u;
        column.fill(t, count, in[pos + 2]);
        r += count;
        pos += 3;
        break;
      }
      case 0x02: { // pairs
        if (4 > length - pos) return false;
        const std::uint64_t count = 2 * (in[pos + 1] + 1u);
        column.pairs(t, count, in[pos + 2], in[pos + 3]);
        r += count;
        pos += 4;
        break;
      }
      case 0x03:
      case 0x04:
      case 0x05: { // plane copy
        if (2 > length - pos) return false;
        const std::uint64_t source = code - 3u;
        const std::uint64_t count = in[pos + 1] + 1u;
        // Only an earlier plane of the same column has been written; any other reads 0,
        // so the copy writes the mask itself.
        if (source < k) {
          column.copyPlane(t, count, (k - source) * height, s.invertMask);
        } else {
          column.fill(t, count, s.invertMask);
        }
        s.invertMask = 0x00;
        r += count;
        pos += 2;
        break;
      }
      case 0x06:
        s.invertMask = 0xFF;
        pos += 1;
        break;
      case 0x07: // escaped literal
        if (2 > length - pos) return false;
        column.put(t, in[pos + 1]);
        r += 1;
        pos += 2;
        break;
      default: { // literals, and the escapes among them, down to the column's end at most
        std::uint64_t used = 0;
        r += column.literals(t, in + pos, size - t, length - pos, used);
        pos += static_cast<std::size_t>(used); // used <= length - pos
        for (; r > height; r -= height) {      // on into the next strip, which is there
          ++k;
          start += height;
        }
        break;
      }
      }
    }
  }
  s.pos = pos;
  return true;
}

// Exchanges the bits of `a` under `mask << shift` with the bits of `b` under `mask`, in
// every byte of the two words: the transposition of 2 x 2 blocks of 1, 2 or 4 bits held in
// two bytes. No bit crosses into another byte: `mask` clears what the right shift brings
// in, and the left shift only moves bits within `mask << shift`.
template <typename Word> void swapBits(Word& a, Word& b, unsigned shift, std::uint8_t mask) {
  const Word everyByte = static_cast<Word>(static_cast<Word>(~Word{0}) / 0xFF); // 01 01 ..
  const Word t = static_cast<Word>(((a >> shift) ^ b) & (mask * everyByte));
  b = static_cast<Word>(b ^ t);
  a = static_cast<Word>(a ^ t << shift);
}

// The four pixel bytes of a row of a byte column from its four plane bytes, in every byte
// of the words (one row each): byte b holds pixel 2b (plane bits 7 - 2b) in its high nibble
// and pixel 2b + 1 (bits 6 - 2b) in its low one, bit k of each nibble from plane k. A
// transposition of the 4 x 8 bits in three steps of 2 x 2 blocks; returns pixel byte b in
// the word of plane b.
template <typename Word> void packPixels(Word& p0, Word& p1, Word& p2, Word& p3) {
  // Planes 0 and 1 side by side in 2-bit fields: field f of p0 now holds their bits 2f (the
  // right pixel of a pair), field f of p1 their bits 2f + 1 (the left one); planes 2 and 3
  // the same.
  swapBits(p0, p1, 1, 0x55);
  swapBits(p2, p3, 1, 0x55);
  // Whole colour indices, a nibble each: p0 holds pixels 7 and 3 (low and high nibble), p2
  // pixels 5 and 1, p1 pixels 6 and 2, p3 pixels 4 and 0.
  swapBits(p0, p2, 2, 0x33);
  swapBits(p1, p3, 2, 0x33);
  // The nibbles into pairs of pixels: p3 = pixels 0, 1; p2 = 4, 5; p1 = 2, 3; p0 = 6, 7.
  swapBits(p2, p3, 4, 0x0F);
  swapBits(p0, p1, 4, 0x0F);
  std::swap(p0, p3);
}

constexpr std::size_t packRows = 64;

// Packs `count` (at most packRows) rows of `Columns` neighbouring contiguous columns, each
// `columnSize` bytes after the one before and with its planes `height` bytes apart, into
// 4 * Columns * count bytes: row after row, each row the columns' pixel bytes side by side
// as in the image. First each pixel byte of all rows apart, two rows to a 16-bit word (whose
// shifts the compiler has, where a byte's it makes up), then all put side by side: the
// compiler does both many rows at a time, where one loop storing the bytes of a row
// together goes a byte at a time.
template <std::size_t Columns>
void packColumns(const std::uint8_t* first, std::size_t columnSize, std::size_t height,
                 std::size_t count, std::uint8_t* out) {
  using Word = std::uint16_t;
  constexpr std::size_t words = packRows / sizeof(Word);
  // Plane k's rows, then pixel byte k's: byte i of the list is row i.
  Word apart[Columns][4][words];
  for (std::size_t c = 0; c < Columns; ++c) {
    Word(&lists)[4][words] = apart[c];
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t* plane = first + c * columnSize + k * height;
      if (count == packRows) {
        std::memcpy(lists[k], plane, packRows);
      } else {
        std::memset(lists[k], 0, packRows); // rows past the image: packed, never stored
        std::memcpy(lists[k], plane, count);
      }
    }
    for (std::size_t w = 0; w < words; ++w)
      packPixels(lists[0][w], lists[1][w], lists[2][w], lists[3][w]);
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(apart);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < Columns; ++c) {
      for (std::size_t b = 0; b < 4; ++b)
        out[4 * Columns * i + 4 * c + b] = bytes[(4 * c + b) * packRows + i];
    }
  }
}

constexpr std::size_t scratchBytes = 32 * 1024;
constexpr std::size_t widestBlock = 8;

// The tallest column the scratch takes beside the one before it.
constexpr std::uint64_t tallestInBlocks = scratchBytes / 2 / 4;

// Packs a block of decoded columns into their pixel bytes, some rows at a time: four
// columns at a time (then one at a time) into a small buffer, then row by row into the pixel
// area, sixteen bytes of a row in one copy. Where the processor has vector kernels, the
// whole groups of sixteen rows of the quads go straight into the pixel area instead, and only the
// rows after the last whole sixteen (again, where they share a group of packRows with the others:
// the same bytes) and the single columns are packed here.
void packBlock(const std::uint8_t* block, std::size_t columnCount, std::size_t columnSize,
               std::size_t height, std::uint8_t* pixels, std::size_t rowBytes,
               std::size_t firstColumn) {
  alignas(64) std::uint8_t packed[4 * widestBlock * packRows];
  const std::size_t quads = columnCount / 4;
  const PixelKernels& kernels = pixelKernels();
  std::size_t vectorRows = 0; // rows of the quads already packed
  if (kernels.level != KernelLevel::Plain && quads > 0) {
    vectorRows = height / 16 * 16;
    kernels.pack16Colour(block, columnSize, height, 4 * quads, pixels, rowBytes, 4 * firstColumn);
  }
  for (std::size_t y0 = 0; y0 < height; y0 += packRows) {
    const std::size_t count = std::min(packRows, height - y0);
    const std::size_t quadsHere = y0 + count > vectorRows ? quads : 0;
    if (quadsHere == 0 && 4 * quads == columnCount) continue;
    for (std::size_t q = 0; q < quadsHere; ++q) {
      packColumns<4>(block + 4 * q * columnSize + y0, columnSize, height, count,
                     packed + 16 * packRows * q);
    }
    for (std::size_t j = 4 * quads; j < columnCount; ++j) {
      packColumns<1>(block + j * columnSize + y0, columnSize, height, count,
                     packed + 4 * packRows * j);
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t* out = pixels + (height - 1 - (y0 + i)) * rowBytes + 4 * firstColumn;
      for (std::size_t q = 0; q < quadsHere; ++q)
        std::memcpy(out + 16 * q, packed + 16 * packRows * q + 16 * i, 16);
      for (std::size_t j = 4 * quads; j < columnCount; ++j)
        std::memcpy(out + 4 * j, packed + 4 * packRows * j + 4 * i, 4);
    }
  }
}

// Images of up to tallestInBlocks rows: a block of columns at a time in the scratch, the
// last column of each block kept for the first column copy of the next.
bool decodeInBlocks(PlaneStream& s, std::size_t width, std::size_t height,
                    std::span<std::uint8_t> pixels) {
  // Written before it is read, but for the slack and the bytes past a column's runs,
  // which only wide copies read, into bytes that are written again.
  alignas(64) std::uint8_t scratch[scratchBytes + chunkSlack];
  const std::size_t columnSize = 4 * height;
  const std::size_t blockWidth = std::min(widestBlock, scratchBytes / columnSize - 1);
  std::uint8_t* previous = scratch;
  std::uint8_t* block = scratch + columnSize;
  const std::size_t rowBytes = 4 * width;
  const PlaneLiterals takeLiterals = pixelKernels().planeLiterals;
  // The column kernel, where there is one, takes every column of an image of several; its
  // column copies in column 0 read the zeros of the column before.
  const PlaneColumn wideColumn = width > 1 ? pixelKernels().planeColumn : nullptr;
  if (wideColumn != nullptr) std::memset(previous, 0, columnSize);
  for (std::size_t first = 0; first < width; first += blockWidth) {
    const std::size_t columnCount = std::min(blockWidth, width - first);
    for (std::size_t j = 0; j < columnCount; ++j) {
      std::uint8_t* bytes = block + j * columnSize;
      if (wideColumn != nullptr) {
        if (!wideColumn(s, bytes, j > 0 ? bytes - columnSize : previous, height)) return false;
        continue;
      }
      const LeftSource source = first + j > 0 ? LeftSource::Column
                                : width == 1  ? LeftSource::ByteAbove
                                              : LeftSource::Zeros;
      ScratchColumn column{bytes, j > 0 ? bytes - columnSize : previous, source, columnSize,
                           takeLiterals};
      if (!decodeColumn(s, column, height)) return false;
    }
    packBlock(block, columnCount, columnSize, height, pixels.data(), rowBytes, first);
    std::memcpy(previous, block + (columnCount - 1) * columnSize, columnSize);
  }
  return true;
}

// Packs the plane bytes of column m, held in its own pixel bytes, in place.
void packInPlace(std::uint8_t* pixels, std::size_t rowBytes, std::size_t height, std::size_t m) {
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* group = pixels + y * rowBytes + 4 * m;
    packPixels(group[0], group[1], group[2], group[3]);
  }
}

// Taller images: each column decoded in its own pixel bytes, and packed once the column to
// its right, whose column copies read it, is decoded.
bool decodeInPlace(PlaneStream& s, std::uint64_t width, std::uint64_t height,
                   std::span<std::uint8_t> pixels) {
  const std::uint64_t rowBytes = 4 * width;
  for (std::uint64_t m = 0; m < width; ++m) {
    const LeftSource source = m > 0        ? LeftSource::Column
                              : width == 1 ? LeftSource::ByteAbove
                                           : LeftSource::Zeros;
    PixelColumn column{pixels.data(), rowBytes, height, m, source, 4 * height};
    if (!decodeColumn(s, column, height)) return false;
    if (m > 0) {
      packInPlace(pixels.data(), static_cast<std::size_t>(rowBytes),
                  static_cast<std::size_t>(height), static_cast<std::size_t>(m - 1));
    }
  }
  packInPlace(pixels.data(), static_cast<std::size_t>(rowBytes), static_cast<std::size_t>(height),
              static_cast<std::size_t>(width - 1));
  return true;
}

} // namespace

bool decodeVsp16Pixels(std::span<const std::uint8_t> stream, std::int32_t columns,
                       std::int32_t rows, std::span<std::uint8_t> pixels) {
  if (columns <= 0 || rows <= 0) return true;
  const std::uint64_t width = static_cast<std::uint64_t>(columns);
  const std::uint64_t height = static_cast<std::uint64_t>(rows);
  if (pixels.size() / (4 * width) < height) return false;
  PlaneStream s{stream.data(), stream.size(), 0, 0x00};
  // The image fits the pixel area, so its sizes fit std::size_t.
  if (height <= tallestInBlocks) {
    return decodeInBlocks(s, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                          pixels);
  }
  return decodeInPlace(s, width, height, pixels);
}

} // namespace quorvex
