// The pixel kernels at every level this processor has, each against the plain forms, and
// the two row decoders at each level against the plain level.
//
// Input: a selector byte (which kernel or decoder, low three bits; with all three set, bit 3
// picks the 16-colour literal loop over the 16-colour decoder; for the 16-bit decoder, bit 3
// lengthens its rows by 5 times the top four bits in bytes of padding), a 16-bit size (room,
// count, width or byte columns), a byte of height for the decoders, then the data (stream
// bytes, own bytes of a packed run with the shared byte first, or RGB565 pixels).
//
// Checked, at every level: the literal loops report the pixels and bytes the plain loops
// do, write the same pixels and nothing past their room (the 16-colour one: past its strip
// and the 64 bytes after it); the packed run and the widening
// write exactly the plain forms' bytes and nothing more; the decoders (the two row decoders
// and the 16-colour one with its packing) give the plain level's result and, when the
// stream held the image, its every byte, and write nothing outside their buffers (the
// 16-colour one also with its pixel area moved against the cache lines); the 8-bit
// decoder at the plain level gives the bytes of the table of codes.

#include "bitmap/bmp_image.h"
#include "formats/pixel_kernels.h"
#include "formats/pms16.h"
#include "formats/runs8.h"
#include "formats/vsp_planes.h"
#include "fuzz_support.h"
#include "support/runs8_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using quorvex::KernelLevel;
using quorvex::fuzz::check;
using quorvex::fuzz::GuardedBuffer;

constexpr KernelLevel vectorLevels[] = {KernelLevel::Sse2, KernelLevel::Ssse3, KernelLevel::Avx2};

// The levels above the plain one that this build and this processor have.
std::vector<KernelLevel> levelsHere() {
  std::vector<KernelLevel> levels;
  for (const KernelLevel level : vectorLevels) {
    if (static_cast<int>(level) <= static_cast<int>(quorvex::bestKernelLevel()))
      levels.push_back(level);
  }
  return levels;
}

bool sameBytes(const GuardedBuffer& a, const GuardedBuffer& b, std::size_t count) {
  return std::equal(a.inside().begin(), a.inside().begin() + static_cast<std::ptrdiff_t>(count),
                    b.inside().begin());
}

template <typename Kernel, typename Plain>
void checkLiterals(std::span<const std::uint8_t> data, std::size_t room, std::size_t pixelBytes,
                   Kernel kernelOf, Plain plain) {
  if (data.empty()) return;
  GuardedBuffer expected(room * pixelBytes);
  const quorvex::LiteralTake want = plain(data.data(), data.size(), expected.inside().data(), room);
  for (const KernelLevel level : levelsHere()) {
    quorvex::useKernelLevel(level);
    GuardedBuffer out(room * pixelBytes);
    const quorvex::LiteralTake got =
        kernelOf(quorvex::pixelKernels())(data.data(), data.size(), out.inside().data(), room);
    check(got.pixels == want.pixels && got.bytes == want.bytes,
          "a literal loop took other pixels or bytes than the plain loop");
    check(sameBytes(out, expected, got.pixels * pixelBytes),
          "a literal loop wrote other pixels than the plain loop");
    check(out.guardsIntact(), "a literal loop wrote past its room");
  }
}

void checkPacked(std::span<const std::uint8_t> data, std::size_t count) {
  if (data.empty()) return;
  const std::uint8_t g = data[0];
  const std::span<const std::uint8_t> own = data.subspan(1);
  count = std::min(count, own.size());
  GuardedBuffer expected(2 * count);
  quorvex::packed16Plain(g, own.data(), count, expected.inside().data());
  for (const KernelLevel level : levelsHere()) {
    quorvex::useKernelLevel(level);
    GuardedBuffer out(2 * count);
    quorvex::pixelKernels().packed16(g, own.data(), count, out.inside().data());
    check(out.block == expected.block, "a packed run differs from the plain one");
  }
}

void checkWidening(std::span<const std::uint8_t> data) {
  const std::size_t count = data.size() / 2;
  GuardedBuffer expected(3 * count);
  quorvex::widen565Plain(data.data(), count, expected.inside().data());
  for (const KernelLevel level : levelsHere()) {
    quorvex::useKernelLevel(level);
    GuardedBuffer out(3 * count);
    quorvex::pixelKernels().widen565(data.data(), count, out.inside().data());
    check(out.block == expected.block, "the widening differs from the plain one");
  }
}

// Rows `morePadding` bytes longer than the converters' make, to reach the paths for padding
// wider than one store.
template <typename Decode>
void checkDecoder(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                  std::uint64_t pixelBytes, Decode decode, std::size_t morePadding = 0) {
  const auto stride =
      static_cast<std::size_t>(quorvex::rowStride(pixelBytes * static_cast<std::uint64_t>(width))) +
      morePadding;
  const std::size_t size = (static_cast<std::size_t>(height) + 1) * stride;
  quorvex::useKernelLevel(KernelLevel::Plain);
  GuardedBuffer expected(size);
  const bool whole = decode(stream, width, height, stride, expected.inside());
  for (const KernelLevel level : levelsHere()) {
    quorvex::useKernelLevel(level);
    GuardedBuffer out(size);
    check(decode(stream, width, height, stride, out.inside()) == whole,
          "a decoder's result differs from the plain level's");
    check(out.guardsIntact(), "a decoder wrote outside the WorkBuffer");
    // A stream that ran out makes no picture: the bytes past the last decoded may differ.
    if (whole)
      check(out.block == expected.block, "a decoder's bytes differ from the plain level's");
  }
}

// The 16-colour stream's literal loop down a strip of `rows` bytes, with the bytes after it
// that the forms may change.
void checkPlaneLiterals(std::span<const std::uint8_t> data, std::size_t rows) {
  if (data.empty()) return;
  GuardedBuffer expected(rows + quorvex::planeLiteralsRoom);
  const quorvex::LiteralTake want =
      quorvex::planeLiteralsPlain(data.data(), data.size(), expected.inside().data(), rows);
  for (const KernelLevel level : levelsHere()) {
    quorvex::useKernelLevel(level);
    GuardedBuffer out(rows + quorvex::planeLiteralsRoom);
    const quorvex::LiteralTake got =
        quorvex::pixelKernels().planeLiterals(data.data(), data.size(), out.inside().data(), rows);
    check(got.pixels == want.pixels && got.bytes == want.bytes,
          "the plane literal loop took other bytes than the plain loop");
    check(got.pixels <= rows, "the plane literal loop went past its strip");
    check(sameBytes(out, expected, got.pixels),
          "the plane literal loop wrote other bytes than the plain loop");
    check(out.guardsIntact(), "the plane literal loop wrote past its slack");
  }
}

// The 8-bit decoder at the plain level, which has fast paths of its own, against the table
// of codes applied a byte at a time (the other levels are held to the plain one above).
void checkRuns8Reference(std::span<const std::uint8_t> stream, std::int32_t width,
                         std::int32_t height) {
  const auto stride =
      static_cast<std::size_t>(quorvex::rowStride(static_cast<std::uint64_t>(width)));
  const std::size_t size = (static_cast<std::size_t>(height) + 1) * stride;
  quorvex::useKernelLevel(KernelLevel::Plain);
  GuardedBuffer out(size);
  const bool whole = quorvex::decodeRuns8(stream, width, height, stride, out.inside());
  GuardedBuffer expected(size);
  const quorvex::Runs8Reference reference = quorvex::decodeRuns8Reference(
      stream, width, height, static_cast<std::int64_t>(stride), expected.inside());
  if (reference.complete) {
    check(out.block == expected.block, "the 8-bit decoder's bytes differ from the table of codes");
    if (!reference.cut) check(whole, "the 8-bit decoder reported a complete stream as cut short");
  } else if (!reference.cut) {
    check(!whole, "the 8-bit decoder reported a stream that ran out as complete");
  }
}

// The 16-colour decoder straight into BMP rows, whose packing has vector forms.
void checkSixteenColour(std::span<const std::uint8_t> stream, std::int32_t columns,
                        std::int32_t rows) {
  const std::size_t size = 4 * static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  quorvex::useKernelLevel(KernelLevel::Plain);
  GuardedBuffer expected(size);
  const bool whole = quorvex::decodeVsp16Pixels(stream, columns, rows, expected.inside());
  for (const KernelLevel level : levelsHere()) {
    quorvex::useKernelLevel(level);
    GuardedBuffer out(size);
    check(quorvex::decodeVsp16Pixels(stream, columns, rows, out.inside()) == whole,
          "the 16-colour decoder's result differs from the plain level's");
    check(out.guardsIntact(), "the 16-colour decoder wrote outside the pixels");
    if (whole)
      check(out.block == expected.block, "the 16-colour pixels differ from the plain level's");
    // The same where the pixel area starts elsewhere against the cache lines: the decoder's
    // first block depends on where the rows start.
    const std::size_t shift = static_cast<std::size_t>(rows) % 32;
    GuardedBuffer moved(size + 32);
    const std::span<std::uint8_t> area = moved.inside().subspan(shift, size);
    check(quorvex::decodeVsp16Pixels(stream, columns, rows, area) == whole,
          "the 16-colour decoder's result depends on where the pixels lie");
    const std::span<const std::uint8_t> all = moved.inside();
    check(moved.guardsIntact() &&
              std::all_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shift),
                          [](std::uint8_t b) { return b == 0; }) &&
              std::all_of(all.begin() + static_cast<std::ptrdiff_t>(shift + size), all.end(),
                          [](std::uint8_t b) { return b == 0; }),
          "the 16-colour decoder wrote outside the moved pixels");
    if (whole) {
      check(std::equal(area.begin(), area.end(), expected.inside().begin()),
            "the 16-colour pixels depend on where they lie");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvex::fuzz::InputReader input{{data, size}};
  const std::uint8_t selector = input.take8();
  const std::uint16_t amount = input.take16();
  const std::uint8_t rows = input.take8();
  const std::span<const std::uint8_t> rest = input.rest();
  const std::size_t room = 1 + amount % 2048;
  switch (selector & 7) {
  case 0:
    checkLiterals(
        rest, room, 1, [](const quorvex::PixelKernels& k) { return k.literals8; },
        quorvex::literals8Plain);
    break;
  case 1:
    checkLiterals(
        rest, room, 2, [](const quorvex::PixelKernels& k) { return k.literals16; },
        quorvex::literals16Plain);
    break;
  case 2: checkPacked(rest, room); break;
  case 3: checkWidening(rest); break;
  case 4:
  case 5:
    checkDecoder(rest, amount % 1024, rows % 64, 1, quorvex::decodeRuns8);
    checkRuns8Reference(rest, amount % 1024, rows % 64);
    break;
  case 6:
    checkDecoder(rest, amount % 512, rows % 64, 2, quorvex::decodePms16,
                 (selector & 8) != 0 ? std::size_t{selector} / 16 * 5 : 0);
    break;
  default:
    if ((selector & 8) != 0) {
      checkPlaneLiterals(rest, room);
    } else {
      checkSixteenColour(rest, amount % 96, rows);
    }
    break;
  }
  quorvex::useKernelLevel(quorvex::bestKernelLevel());
  return 0;
}
