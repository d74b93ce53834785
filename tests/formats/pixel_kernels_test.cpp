#include "formats/pixel_kernels.h"

#include "bitmap/bmp_image.h"
#include "formats/pms16.h"
#include "formats/runs8.h"
#include "formats/vsp_planes.h"
#include "support/pms_encoder.h"
#include "support/runs8_reference.h"
#include "support/test_images.h"
#include "support/vsp_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Every level of the pixel kernels in turn, each against the plain forms and the rules of
// the streams: the counts they report, the bytes they write, and nothing written past the
// room they are given. Then the decoders at each level against the plain level, on streams
// where wide stores could go wrong: narrow rows, copies shorter than a vector's reach,
// runs across row ends, literals cut by the stream's end.

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t guard = 0xA5;
constexpr std::size_t guardBytes = 64;

class PixelKernelLevel : public testing::TestWithParam<KernelLevel> {
protected:
  void SetUp() override {
    if (!useKernelLevel(GetParam())) {
      GTEST_SKIP() << "this build or this processor has no " << kernelLevelName(GetParam())
                   << " kernels";
    }
  }
  void TearDown() override { useKernelLevel(bestKernelLevel()); }
};

// A small repeatable generator (xorshift).
struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }
  std::size_t below(std::size_t bound) { return next() % bound; }
};

// Stream bytes that lean towards the codes F8 to FF, so that every few bytes a vector
// holds one, now and then two side by side.
Bytes codeHeavyBytes(std::size_t count, Random& random) {
  Bytes bytes(count);
  for (std::uint8_t& b : bytes) {
    const std::size_t pick = random.below(16);
    b = pick < 3 ? static_cast<std::uint8_t>(0xF8 + random.below(8)) : random.byte();
  }
  return bytes;
}

struct Written {
  LiteralTake take;
  Bytes out; // the room, then the guard
};

template <typename Literals>
Written runLiterals(Literals literals, const Bytes& in, std::size_t room, std::size_t pixelBytes) {
  Written w{{0, 0}, Bytes(room * pixelBytes + guardBytes, guard)};
  w.take = literals(in.data(), in.size(), w.out.data(), room);
  return w;
}

bool guardIntact(const Bytes& out, std::size_t from) {
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] != guard) return false;
  }
  return true;
}

// The literal loops of both streams against their plain forms, on streams of every length
// up to a few vectors and rooms smaller and larger than the stream.
TEST_P(PixelKernelLevel, LiteralLoopsTakeWhatThePlainLoopsTake) {
  struct Stream {
    const char* what;
    std::size_t pixelBytes;
  };
  const Stream streams[] = {{"8-bit", 1}, {"16-bit", 2}};
  const PixelKernels& kernels = pixelKernels();
  Random random{0x1234567};
  for (const Stream& stream : streams) {
    for (std::size_t length = 1; length <= 140; ++length) {
      for (int trial = 0; trial < 12; ++trial) {
        Bytes in = codeHeavyBytes(length, random);
        in[0] = static_cast<std::uint8_t>(random.below(0xF8)); // a pixel to start with
        const std::size_t room = 1 + random.below(trial < 6 ? length + 8 : 40);
        const bool eight = stream.pixelBytes == 1;
        const Written fast = eight ? runLiterals(kernels.literals8, in, room, 1)
                                   : runLiterals(kernels.literals16, in, room, 2);
        const Written plain = eight ? runLiterals(literals8Plain, in, room, 1)
                                    : runLiterals(literals16Plain, in, room, 2);
        SCOPED_TRACE(std::string(stream.what) + " length " + std::to_string(length) + " room " +
                     std::to_string(room));
        ASSERT_EQ(fast.take.pixels, plain.take.pixels);
        ASSERT_EQ(fast.take.bytes, plain.take.bytes);
        if (length >= stream.pixelBytes) {
          ASSERT_GE(fast.take.pixels, 1u);
        }
        const std::size_t written = fast.take.pixels * stream.pixelBytes;
        ASSERT_TRUE(std::equal(fast.out.begin(),
                               fast.out.begin() + static_cast<std::ptrdiff_t>(written),
                               plain.out.begin()));
        ASSERT_TRUE(guardIntact(fast.out, room * stream.pixelBytes)) << "wrote past the room";
      }
    }
  }
}

// Hand-written literal stretches: what each loop takes, and the pixels it writes.
TEST_P(PixelKernelLevel, LiteralLoopsOnHandWrittenStreams) {
  struct Case {
    const char* what;
    bool eight;
    Bytes in;
    std::size_t room;
    LiteralTake take;
    Bytes pixels;
  };
  Bytes forty(40, 0x11);
  Bytes fortyThenRun = forty;
  fortyThenRun.push_back(0xFD);
  Bytes escapeAt31(31, 0x22);
  escapeAt31.insert(escapeAt31.end(), {0xF8, 0xFF, 0x33});
  Bytes escapeAt31Pixels(31, 0x22);
  escapeAt31Pixels.insert(escapeAt31Pixels.end(), {0xFF, 0x33});
  Bytes pixels16(34, 0x44); // 17 pixels 44 44
  Bytes packedAfter16 = pixels16;
  packedAfter16.insert(packedAfter16.end(), {0xF9, 0x01, 0xFF, 0x00, 0xFF});
  Bytes packedAfter16Pixels = pixels16;
  packedAfter16Pixels.insert(packedAfter16Pixels.end(), {0x1C, 0xE6, 0xFF, 0xFF});
  const Case cases[] = {
      {"8-bit: F9 to FB are pixels",
       true,
       {0xF9, 0xFA, 0xFB, 0x00},
       8,
       {4, 4},
       {0xF9, 0xFA, 0xFB, 0x00}},
      {"8-bit: escapes side by side",
       true,
       {0x01, 0xF8, 0xF8, 0xF8, 0xFC, 0x02},
       8,
       {4, 6},
       {0x01, 0xF8, 0xFC, 0x02}},
      {"8-bit: an escape cut by the stream's end",
       true,
       {0x01, 0x02, 0xF8},
       8,
       {2, 2},
       {0x01, 0x02}},
      {"8-bit: a run code ends the stretch", true, fortyThenRun, 64, {40, 40}, forty},
      {"8-bit: the room ends it", true, forty, 33, {33, 33}, Bytes(33, 0x11)},
      {"8-bit: an escape across a 32-byte step", true, escapeAt31, 64, {33, 34}, escapeAt31Pixels},
      {"16-bit: an escape",
       false,
       {0x01, 0x02, 0xF8, 0xFA, 0x00, 0x03, 0x04},
       8,
       {3, 7},
       {0x01, 0x02, 0xFA, 0x00, 0x03, 0x04}},
      {"16-bit: a packed run after sixteen pixels",
       false,
       packedAfter16,
       40,
       {19, 39},
       packedAfter16Pixels},
      {"16-bit: a packed run too long for the room", false, packedAfter16, 18, {17, 34}, pixels16},
      {"16-bit: a lone low byte at the stream's end",
       false,
       {0x01, 0x02, 0x03},
       8,
       {1, 2},
       {0x01, 0x02}},
      {"16-bit: a copy code ends it", false, {0x01, 0x02, 0xFF, 0x00}, 8, {1, 2}, {0x01, 0x02}},
  };
  const PixelKernels& kernels = pixelKernels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written w = c.eight ? runLiterals(kernels.literals8, c.in, c.room, 1)
                              : runLiterals(kernels.literals16, c.in, c.room, 2);
    EXPECT_EQ(w.take.pixels, c.take.pixels);
    EXPECT_EQ(w.take.bytes, c.take.bytes);
    EXPECT_EQ(Bytes(w.out.begin(), w.out.begin() + static_cast<std::ptrdiff_t>(c.pixels.size())),
              c.pixels);
    EXPECT_TRUE(guardIntact(w.out, c.room * (c.eight ? 1 : 2)));
  }
}

// The packed pixels of F9 by the rule of their bits, for runs of every length up to 256
// and every shared byte; exactly 2 * count bytes are written.
TEST_P(PixelKernelLevel, PackedPixelsFollowTheBitRule) {
  const PixelKernels& kernels = pixelKernels();
  Random random{99};
  for (std::size_t count = 1; count <= 256; ++count) {
    const auto g = static_cast<std::uint8_t>(count * 37);
    Bytes own(count);
    for (std::uint8_t& b : own)
      b = random.byte();
    Bytes out(2 * count + guardBytes, guard);
    kernels.packed16(g, own.data(), count, out.data());
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned b = own[i];
      const unsigned s = g;
      // R = g7-5 b7-6, G = g4-3 b5-2, B = g2-0 b1-0, as the pixel's bits 15-0.
      const unsigned pixel = (s >> 5) << 13 | (b >> 6) << 11 | (s >> 3 & 3u) << 9 |
                             (b >> 2 & 15u) << 5 | (s & 7u) << 2 | (b & 3u);
      ASSERT_EQ(out[2 * i] | out[2 * i + 1] << 8, pixel) << "count " << count << " pixel " << i;
    }
    ASSERT_TRUE(guardIntact(out, 2 * count)) << "count " << count;
  }
}

// Every RGB565 value widened by the rule, in one call and in short calls of every length
// (the ends of the vector loops); exactly 3 * count bytes are written. The values lie in a
// scrambled order (value i * 40503, an odd factor, so each once), so that neighbouring pixels
// differ in every component and a byte taken from the wrong pixel shows.
TEST_P(PixelKernelLevel, WideningFollowsTheRule) {
  const auto expected = [](unsigned p) {
    const unsigned r = p >> 11, g = p >> 5 & 0x3F, b = p & 0x1F;
    return Bytes{static_cast<std::uint8_t>(b << 3 | b >> 2),
                 static_cast<std::uint8_t>(g << 2 | g >> 4),
                 static_cast<std::uint8_t>(r << 3 | r >> 2)};
  };
  const PixelKernels& kernels = pixelKernels();
  const auto valueAt = [](std::size_t i) { return static_cast<unsigned>(i * 40503 % 65536); };
  Bytes all(2 * 65536);
  for (std::size_t i = 0; i < 65536; ++i) {
    all[2 * i] = static_cast<std::uint8_t>(valueAt(i));
    all[2 * i + 1] = static_cast<std::uint8_t>(valueAt(i) >> 8);
  }
  Bytes out(3 * 65536 + guardBytes, guard);
  kernels.widen565(all.data(), 65536, out.data());
  for (std::size_t i = 0; i < 65536; ++i) {
    const auto at = static_cast<std::ptrdiff_t>(3 * i);
    ASSERT_EQ(Bytes(out.begin() + at, out.begin() + at + 3), expected(valueAt(i))) << "pixel " << i;
  }
  EXPECT_TRUE(guardIntact(out, 3 * 65536));
  for (std::size_t count = 0; count <= 70; ++count) {
    const std::size_t first = count * 911 % 60000;
    Bytes some(3 * count + guardBytes, guard);
    kernels.widen565(all.data() + 2 * first, count, some.data());
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(Bytes(some.begin() + static_cast<std::ptrdiff_t>(3 * i),
                      some.begin() + static_cast<std::ptrdiff_t>(3 * i + 3)),
                expected(valueAt(first + i)))
          << "count " << count << " pixel " << i;
    }
    ASSERT_TRUE(guardIntact(some, 3 * count)) << "count " << count;
  }
}

struct Decoded {
  bool whole;
  Bytes work;
};

Decoded decodeAt(KernelLevel level, bool eight, const Bytes& stream, int width, int height) {
  useKernelLevel(level);
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * (eight ? 1 : 2);
  const auto stride = static_cast<std::size_t>(rowStride(rowBytes));
  Decoded d{false, Bytes((static_cast<std::size_t>(height) + 1) * stride, 0x5A)};
  d.whole = eight ? decodeRuns8(stream, width, height, stride, d.work)
                  : decodePms16(stream, width, height, stride, d.work);
  return d;
}

// The 16-bit stream decoded by the plain level and by `level`, from the first `cut` bytes of
// `stream`: the same result, and where it is whole the same bytes. Gives the plain result.
bool sixteenBitCutDecodesAlike(KernelLevel level, const Bytes& stream, std::size_t cut, int width,
                               int height) {
  const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
  const Decoded plain = decodeAt(KernelLevel::Plain, false, part, width, height);
  const Decoded fast = decodeAt(level, false, part, width, height);
  EXPECT_EQ(fast.whole, plain.whole);
  if (plain.whole) {
    EXPECT_EQ(fast.work, plain.work);
  }
  return plain.whole;
}

// A stream of random codes with short counts, so that runs and copies often cross row
// ends, and literal stretches long enough for whole vectors.
Bytes randomCodes(bool eight, std::size_t count, Random& random) {
  Bytes s;
  while (s.size() < count) {
    const std::size_t pick = random.below(10);
    if (pick < 5) {
      const std::size_t n = 1 + random.below(48);
      for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
    } else if (pick < 7) {
      s.push_back(0xF8);
      s.push_back(random.byte());
      if (!eight) s.push_back(random.byte());
    } else {
      s.push_back(static_cast<std::uint8_t>(0xF9 + random.below(7)));
      s.push_back(static_cast<std::uint8_t>(random.below(eight ? 40 : 24)));
      for (int i = 0; i < 4; ++i)
        s.push_back(random.byte());
    }
  }
  return s;
}

// The decoders give the same bytes and results at this level as at the plain one, for
// narrow and wide rows: copies from the row above or two rows up shorter than a vector,
// runs that go past a row's end, and streams that end inside a row (then only the result).
TEST_P(PixelKernelLevel, DecodersGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  const int widths[] = {1, 2, 3, 5, 7, 8, 15, 16, 17, 31, 33, 47, 64, 100, 640};
  Random random{2024};
  for (const bool eight : {true, false}) {
    for (const int width : widths) {
      for (int trial = 0; trial < 8; ++trial) {
        const int height = 1 + static_cast<int>(random.below(6));
        const std::size_t length = static_cast<std::size_t>(width * height) * (trial < 4 ? 2u : 1u);
        Bytes stream = randomCodes(eight, length + 4, random);
        if (trial == 7) stream.resize(stream.size() / 2); // ends inside the image
        const Decoded plain = decodeAt(KernelLevel::Plain, eight, stream, width, height);
        const Decoded fast = decodeAt(level, eight, stream, width, height);
        ASSERT_EQ(fast.whole, plain.whole)
            << (eight ? "8-bit" : "16-bit") << " width " << width << " trial " << trial;
        // A stream that runs out makes no picture; the bytes after the last it decoded
        // may then hold what a wide store put there.
        if (plain.whole) {
          ASSERT_EQ(fast.work, plain.work)
              << (eight ? "8-bit" : "16-bit") << " width " << width << " trial " << trial;
        }
      }
    }
  }
}

// Codes of the 16-bit stream with counts of every size, so that packed runs, fills, pairs
// and copies run long, across row ends and past the image's end.
Bytes longCodes16(std::size_t count, Random& random) {
  Bytes s;
  while (s.size() < count) {
    const std::size_t pick = random.below(12);
    if (pick < 4) {
      const std::size_t n = 1 + random.below(24);
      for (std::size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
        s.push_back(random.byte());
      }
    } else if (pick < 6) {
      const std::size_t n = random.below(4) == 0 ? random.below(256) : random.below(40);
      s.insert(s.end(), {0xF9, static_cast<std::uint8_t>(n), random.byte()});
      for (std::size_t i = 0; i <= n; ++i)
        s.push_back(random.byte());
    } else {
      const auto code = static_cast<std::uint8_t>(0xF8 + random.below(8));
      s.push_back(code);
      if (code == 0xFA || code == 0xFB) continue;
      s.push_back(
          static_cast<std::uint8_t>(random.below(8) == 0 ? random.byte() : random.below(20)));
      for (int i = 0; i < 4; ++i)
        s.push_back(random.byte());
    }
  }
  return s;
}

// 8-bit codes whose lengths sit on either side of what one 32-byte store covers (pairs of
// 30, 32 and 34 bytes, fills and copies of 31 to 33), a few long ones, and literal stretches
// with escapes near the end of a 32-byte step, two escapes in one step, and F9 to FB.
Bytes boundaryCodes8(std::size_t count, Random& random) {
  const auto near = [&random](std::uint8_t at) {
    return static_cast<std::uint8_t>(at - 1 + random.below(3));
  };
  const auto length = [&](std::uint8_t atStore) {
    const std::size_t pick = random.below(8);
    return pick < 3   ? near(atStore)
           : pick < 7 ? static_cast<std::uint8_t>(random.below(12))
                      : random.byte();
  };
  Bytes s;
  while (s.size() < count) {
    switch (random.below(7)) {
    case 0:
    case 1: { // literals, with escapes now and then
      const std::size_t n = 1 + random.below(70);
      const std::size_t escapeEvery = 2 + random.below(40);
      for (std::size_t i = 0; i < n; ++i) {
        if (i % escapeEvery == escapeEvery - 1) {
          s.push_back(0xF8);
          s.push_back(static_cast<std::uint8_t>(0xF8 + random.below(8)));
        } else {
          s.push_back(static_cast<std::uint8_t>(random.below(0xFC)));
        }
      }
      break;
    }
    case 2: s.insert(s.end(), {0xFC, length(13), random.byte(), random.byte()}); break;
    case 3: s.insert(s.end(), {0xFD, length(28), random.byte()}); break;
    case 4: s.insert(s.end(), {0xFE, length(29)}); break;
    case 5: s.insert(s.end(), {0xFF, length(29)}); break;
    default: s.push_back(static_cast<std::uint8_t>(random.below(0xF8))); break; // a lone pixel
    }
  }
  return s;
}

// The 16-bit decoder at this level against the plain one on images tall enough for its
// loop over all codes, which at the vector levels runs once two rows are done, while the
// stream holds the longest code and the image the widest stores: rows of 32 bytes (the
// shortest copy distance it takes) and more, with and without padding, streams cut at
// every few bytes, and the bytes past the image that a wide store must not reach.
TEST_P(PixelKernelLevel, SixteenBitCodesLoopGivesThePlainLevelsBytes) {
  if (GetParam() != KernelLevel::Plain) {
    ASSERT_NE(pixelKernels().pms16Codes, nullptr);
  }
  const KernelLevel level = GetParam();
  const std::pair<int, int> sizes[] = {{15, 90}, {16, 80},  {17, 70}, {31, 50},
                                       {33, 40}, {100, 20}, {640, 6}};
  Random random{4242};
  for (const auto& [width, height] : sizes) {
    for (int trial = 0; trial < 6; ++trial) {
      // Long streams for the later trials, so that runs go past the buffer's end.
      const std::size_t pixels = static_cast<std::size_t>(width * height);
      const Bytes stream = longCodes16(trial < 3 ? 2 * pixels : 4 * pixels, random);
      for (std::size_t cut = stream.size(); cut > 0; cut = cut * 7 / 8) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " trial " +
                     std::to_string(trial) + " bytes " + std::to_string(cut));
        const bool whole = sixteenBitCutDecodesAlike(level, stream, cut, width, height);
        if (HasFailure()) return;
        if (!whole) break; // shorter cuts run out too
      }
    }
  }
  // The widest store of all, a pair run of 257 pairs, started at every pixel near the
  // image's end in its last row, which the run completes: the spare row after the image
  // must keep the plain level's bytes. One-pixel copies come before it, so that the codes
  // loop reaches it wherever it starts.
  const int width = 640, height = 3;
  for (std::size_t before = 1340; before <= 1440; ++before) {
    Bytes stream(before, 0xFA);
    stream.insert(stream.end(), {0xFC, 0xFF, 0x01, 0x02, 0x03, 0x04});
    stream.insert(stream.end(), 600, 0x22);
    const Decoded plain = decodeAt(KernelLevel::Plain, false, stream, width, height);
    const Decoded fast = decodeAt(level, false, stream, width, height);
    ASSERT_TRUE(plain.whole && fast.whole);
    ASSERT_EQ(fast.work, plain.work) << "pair run after " << before << " pixels";
  }
}

// 16-bit codes whose sizes sit on either side of a vector step: literal stretches with
// escapes every few pixels (two side by side now and then) that end at a code, a lone pixel
// before a code, packed runs of 15 to 17 and 31 to 33 pixels, pairs, fills and copies of
// about 32 and 64 bytes, and one-pixel copies.
Bytes boundaryCodes16(std::size_t count, Random& random) {
  const auto pixel = [&] {
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(random.below(0xF8)),
                                       random.byte()};
  };
  const auto around = [&](std::size_t at) { return at - 1 + random.below(3); };
  Bytes s;
  while (s.size() < count) {
    switch (random.below(8)) {
    case 0:
    case 1: { // literals, with escapes now and then
      const std::size_t n = 1 + random.below(80);
      const std::size_t escapeEvery = 1 + random.below(40);
      for (std::size_t i = 0; i < n; ++i) {
        if (i % escapeEvery == escapeEvery - 1) {
          s.insert(s.end(),
                   {0xF8, static_cast<std::uint8_t>(0xF8 + random.below(8)), random.byte()});
        } else {
          const auto [low, high] = pixel();
          s.insert(s.end(), {low, high});
        }
      }
      break;
    }
    case 2: { // a lone pixel, then a one-pixel copy
      const auto [low, high] = pixel();
      s.insert(s.end(), {low, high, static_cast<std::uint8_t>(0xFA + random.below(2))});
      break;
    }
    case 3: { // a packed run
      const std::size_t pick = random.below(4);
      const std::size_t pixels = pick == 0   ? around(16)
                                 : pick == 1 ? around(32)
                                 : pick == 2 ? 1 + random.below(8)
                                             : 1 + random.below(256);
      s.insert(s.end(), {0xF9, static_cast<std::uint8_t>(pixels - 1), random.byte()});
      for (std::size_t i = 0; i < pixels; ++i)
        s.push_back(random.byte());
      break;
    }
    case 4: // pairs of 8 or 16 pixels and so 32 or 64 bytes, give or take a pair
      s.insert(s.end(), {0xFC, static_cast<std::uint8_t>(around(random.below(2) ? 8 : 16) - 2),
                         random.byte(), random.byte(), random.byte(), random.byte()});
      break;
    case 5:
      s.insert(s.end(), {0xFD, static_cast<std::uint8_t>(around(random.below(2) ? 16 : 32) - 3),
                         random.byte(), random.byte()});
      break;
    default:
      s.insert(s.end(), {static_cast<std::uint8_t>(0xFE + random.below(2)),
                         static_cast<std::uint8_t>(around(random.below(2) ? 16 : 32) - 2)});
      break;
    }
  }
  return s;
}

// 16-bit codes as a photograph has them, in spells: mostly short codes (packed runs of up
// to 40 pixels, most of them about 32, lone pixels, two and three pixels before a code,
// escapes, FA and FB) or mostly runs, copies and long packed runs, so that rows go both
// ways of the codes loop and turn from one to the other.
Bytes photoCodes16(std::size_t count, Random& random) {
  const auto pixel = [&](Bytes& s) {
    s.insert(s.end(), {static_cast<std::uint8_t>(random.below(0xF8)), random.byte()});
  };
  Bytes s;
  while (s.size() < count) {
    const bool shortSpell = random.below(3) != 0;
    for (std::size_t code = 0, codes = 20 + random.below(200); code < codes; ++code) {
      // Short spells have a few runs and copies too, with counts about the most that fill
      // 128 bytes.
      switch (random.below(shortSpell ? (random.below(4) == 0 ? 9 : 6) : 12)) {
      case 0:
      case 1: { // a packed run
        const std::size_t pixels = random.below(3) == 0   ? 30 + random.below(5)
                                   : random.below(3) == 0 ? 60 + random.below(8)
                                                          : 1 + random.below(shortSpell ? 40 : 256);
        s.insert(s.end(), {0xF9, static_cast<std::uint8_t>(pixels - 1), random.byte()});
        for (std::size_t i = 0; i < pixels; ++i)
          s.push_back(random.byte());
        break;
      }
      case 2: // one to three pixels
        for (std::size_t i = 0, n = 1 + random.below(3); i < n; ++i)
          pixel(s);
        break;
      case 3: // an escape, now and then after a pixel
        if (random.below(2) != 0) pixel(s);
        s.insert(s.end(), {0xF8, static_cast<std::uint8_t>(0xF8 + random.below(8)), random.byte()});
        break;
      case 4:
      case 5: // one-pixel copies
        s.push_back(static_cast<std::uint8_t>(0xFA + random.below(2)));
        break;
      case 6:
      case 7:
        s.insert(s.end(), {static_cast<std::uint8_t>(0xFE + random.below(2)),
                           static_cast<std::uint8_t>(random.below(2) ? 58 + random.below(8)
                                                                     : random.below(64))});
        break;
      case 8:
        s.insert(s.end(), {0xFD,
                           static_cast<std::uint8_t>(random.below(2) ? 57 + random.below(8)
                                                                     : random.below(40)),
                           random.byte(), random.byte()});
        break;
      case 9:
        s.insert(s.end(), {0xFC, static_cast<std::uint8_t>(random.below(20)), random.byte(),
                           random.byte(), random.byte(), random.byte()});
        break;
      default: // a stretch of pixels
        for (std::size_t i = 0, n = 4 + random.below(60); i < n; ++i)
          pixel(s);
        break;
      }
    }
  }
  return s;
}

// The 16-bit decoder at this level against the plain one, on streams of photoCodes16, whole
// and cut short at several places.
TEST_P(PixelKernelLevel, SixteenBitPhotographCodesGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  const std::pair<int, int> sizes[] = {{16, 200}, {17, 180}, {33, 120}, {63, 80},
                                       {64, 80},  {100, 60}, {640, 30}};
  Random random{1717};
  for (const auto& [width, height] : sizes) {
    for (int trial = 0; trial < 4; ++trial) {
      const Bytes stream = photoCodes16(static_cast<std::size_t>(width * height), random);
      for (std::size_t cut = stream.size(); cut > 0; cut = cut * 3 / 4) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " trial " +
                     std::to_string(trial) + " bytes " + std::to_string(cut));
        sixteenBitCutDecodesAlike(level, stream, cut, width, height);
        if (HasFailure()) return;
      }
    }
  }
}

// Short 16-bit codes (lone pixels, escapes, FA and FB, packed runs of up to 8 pixels) with
// now and then a run, a copy or a packed run whose count lies about the most that 128 bytes
// of output hold (FD 61, FE and FF 62, F9 63), so that rows of short codes meet them
// wherever the image's rows lie: less than 64 bytes back, less than 128, and more.
Bytes shortCodesWithRuns16(std::size_t count, Random& random) {
  Bytes s;
  const auto packedRun = [&](std::size_t pixels) {
    s.insert(s.end(), {0xF9, static_cast<std::uint8_t>(pixels - 1), random.byte()});
    for (std::size_t i = 0; i < pixels; ++i)
      s.push_back(random.byte());
  };
  while (s.size() < count) {
    switch (random.below(12)) {
    case 0: packedRun(56 + random.below(12)); break;
    case 1:
      s.insert(s.end(),
               {static_cast<std::uint8_t>(0xFD + random.below(3)),
                static_cast<std::uint8_t>(24 + random.below(44)), random.byte(), random.byte()});
      if (s[s.size() - 4] != 0xFD) s.resize(s.size() - 2); // FE n, FF n
      break;
    case 2: packedRun(1 + random.below(8)); break;
    case 3: s.insert(s.end(), {0xF8, random.byte(), random.byte()}); break;
    case 4:
    case 5: s.push_back(static_cast<std::uint8_t>(0xFA + random.below(2))); break;
    default:
      s.insert(s.end(), {static_cast<std::uint8_t>(random.below(0xF8)), random.byte()});
      break;
    }
  }
  return s;
}

TEST_P(PixelKernelLevel, SixteenBitRunsAmongShortCodesGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  Random random{2121};
  for (const int width : {16, 17, 24, 31, 32, 33, 48, 63, 64, 65, 100, 640}) {
    const int height = 20000 / width + 3;
    for (int trial = 0; trial < 3; ++trial) {
      const Bytes stream =
          shortCodesWithRuns16(static_cast<std::size_t>(3 * width * height), random);
      SCOPED_TRACE(testing::Message() << "width " << width << " trial " << trial);
      const Decoded plain = decodeAt(KernelLevel::Plain, false, stream, width, height);
      const Decoded fast = decodeAt(level, false, stream, width, height);
      ASSERT_TRUE(plain.whole);
      ASSERT_EQ(fast.whole, plain.whole);
      ASSERT_EQ(fast.work, plain.work);
    }
  }
}

// The 16-bit decoder at this level against the plain one, on streams of boundaryCodes16,
// in rows with the padding of PMS images (none or two bytes) and with more: up to the 32
// bytes one store covers, just past it, and far past it.
TEST_P(PixelKernelLevel, SixteenBitCodesAtStepBoundariesGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  const int widths[] = {16, 17, 31, 33, 64, 100, 640};
  const std::size_t paddings[] = {0, 2, 30, 32, 34, 100};
  Random random{1616};
  for (const int width : widths) {
    for (const std::size_t padding : paddings) {
      const int height = width >= 100 ? 12 : 48;
      const std::size_t stride = 2 * static_cast<std::size_t>(width) + padding;
      const std::size_t pixels = static_cast<std::size_t>(width * height);
      const Bytes stream = boundaryCodes16(pixels + pixels / 2, random);
      const auto decode = [&](KernelLevel at) {
        useKernelLevel(at);
        Decoded d{false, Bytes((static_cast<std::size_t>(height) + 1) * stride, 0x5A)};
        d.whole = decodePms16(stream, width, height, stride, d.work);
        return d;
      };
      const Decoded plain = decode(KernelLevel::Plain);
      const Decoded fast = decode(level);
      SCOPED_TRACE(testing::Message() << "width " << width << " padding " << padding);
      ASSERT_EQ(fast.whole, plain.whole);
      if (plain.whole) {
        ASSERT_EQ(fast.work, plain.work);
      }
    }
  }
}

// Long stretches of 16-bit pixels, each ended by a planted item: an escape (its low byte
// F8 to FF, its high byte too now and then), two or three escapes side by side, a pixel
// whose high byte is a code byte, or another code that ends the stretch (a one-pixel copy,
// a copy, a fill, a pair or a packed run). The pixels before the item go from none to 70
// and the stretch starts with an escape every other time, so that the items fall at every
// byte of the 64-byte blocks a stretch is marked in, after escapes of both parities, and
// split across two blocks.
Bytes plantedStretches16(std::size_t count, Random& random) {
  const auto pixel = [&](Bytes& s) {
    s.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
    s.push_back(random.byte());
  };
  const auto escape = [&](Bytes& s, bool highCode) {
    s.insert(s.end(),
             {0xF8, static_cast<std::uint8_t>(0xF8 + random.below(8)),
              highCode ? static_cast<std::uint8_t>(0xF8 + random.below(8)) : random.byte()});
  };
  Bytes s;
  for (std::size_t round = 0; s.size() < count; ++round) {
    if (round / 71 % 2 == 1) escape(s, false);
    for (std::size_t i = round % 71; i != 0; --i)
      pixel(s);
    switch (round % 6) {
    case 0: escape(s, false); break;
    case 1: escape(s, true); break;
    case 2:
      for (std::size_t i = 2 + random.below(2); i != 0; --i)
        escape(s, random.below(2) == 0);
      break;
    case 3: s.insert(s.end(), {static_cast<std::uint8_t>(random.below(0xF8)), 0xFF}); break;
    case 4: { // another code
      const auto code = static_cast<std::uint8_t>(0xF9 + random.below(7));
      s.push_back(code);
      if (code == 0xFA || code == 0xFB) break;
      s.push_back(static_cast<std::uint8_t>(random.below(6)));
      const std::size_t bytes = code == 0xF9   ? 1 + s.back() + 1
                                : code == 0xFC ? 4
                                : code == 0xFD ? 2
                                               : 0;
      for (std::size_t i = 0; i < bytes; ++i)
        s.push_back(random.byte());
      break;
    }
    default: break; // the stretch goes on into the next round
    }
  }
  return s;
}

// The 16-bit decoder at this level against the plain one on plantedStretches16, in rows
// that end stretches at every place (with and without padding), and on the same streams cut
// inside a stretch (then only the result).
TEST_P(PixelKernelLevel, SixteenBitPixelStretchesGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  struct Rows {
    int width;
    std::size_t padding;
  };
  const Rows rows[] = {{640, 0}, {333, 2}, {100, 0}, {97, 2}, {33, 2}};
  Random random{1603};
  for (const Rows& r : rows) {
    const int height = 24000 / r.width + 3;
    const std::size_t stride = 2 * static_cast<std::size_t>(r.width) + r.padding;
    const Bytes stream = plantedStretches16(3 * static_cast<std::size_t>(r.width * height), random);
    const auto decode = [&](KernelLevel at, const Bytes& part) {
      useKernelLevel(at);
      Decoded d{false, Bytes((static_cast<std::size_t>(height) + 1) * stride, 0x5A)};
      d.whole = decodePms16(part, r.width, height, stride, d.work);
      return d;
    };
    for (std::size_t cut = stream.size(); cut > stream.size() / 4; cut -= 1 + cut / 11) {
      const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      const Decoded plain = decode(KernelLevel::Plain, part);
      const Decoded fast = decode(level, part);
      SCOPED_TRACE(testing::Message() << "width " << r.width << " bytes " << cut);
      if (cut == stream.size()) {
        ASSERT_TRUE(plain.whole); // the whole stream makes the picture
      }
      ASSERT_EQ(fast.whole, plain.whole);
      if (plain.whole) {
        ASSERT_EQ(fast.work, plain.work);
      }
    }
  }
}

// The 16-bit decoder at this level against the plain one on rows of pixels with escapes in
// set patterns, moved one pixel at a time over 70 places, so that escapes fall on every byte
// of a 64-byte block of a stretch (the first escape, the second or third close after it,
// four or more in one block, an escape whose value runs into the next block) and at the
// row's end; their values hold marks, codes or neither. In each case the rows either run
// to their ends in literals or hold another code after some pixels (the stretch ends at
// every place of its blocks), in odd and even widths with and without padding; the whole
// streams, and the same cut short (then only the result).
TEST_P(PixelKernelLevel, SixteenBitEscapesAtEveryPlaceOfAStretchGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  struct Pattern {
    const char* name;
    std::vector<std::size_t> gaps; // literal pixels before each escape, in turn
  };
  const Pattern patterns[] = {
      {"one in 32", {31}},           {"two close", {2, 0, 27}}, {"three close", {0, 0, 24}},
      {"four close", {1, 0, 0, 18}}, {"every pixel", {0}},      {"uneven", {9, 3, 14, 1, 40}},
  };
  enum class Value { Marks, Codes, Plain };
  enum class Ending { Row, Copy, Packed };
  struct Rows {
    int width;
    std::size_t padding;
  };
  const Rows rows[] = {{640, 0}, {333, 2}, {97, 6}, {40, 0}};
  Random random{2611};
  for (const Rows& r : rows) {
    const int height = 5;
    const std::size_t stride = 2 * static_cast<std::size_t>(r.width) + r.padding;
    for (const Pattern& pattern : patterns) {
      for (const Value value : {Value::Marks, Value::Codes, Value::Plain}) {
        for (const Ending ending : {Ending::Row, Ending::Copy, Ending::Packed}) {
          for (std::size_t shift = 0; shift < 70; ++shift) {
            Bytes s;
            std::size_t gap = shift, turn = 0;
            for (int y = 0; y < height; ++y) {
              const auto codeAt = static_cast<std::size_t>(y * 23) + shift;
              for (std::size_t x = 0; x < static_cast<std::size_t>(r.width); ++x) {
                if (y >= 2 && x == codeAt && ending != Ending::Row) {
                  if (ending == Ending::Copy) {
                    s.insert(s.end(), {0xFF, 0x00}); // two pixels from the row above
                  } else {
                    s.insert(s.end(), {0xF9, 0x01, random.byte(), random.byte(), random.byte()});
                  }
                  x += 1;
                  continue;
                }
                const auto low = static_cast<std::uint8_t>(random.below(0xF8));
                if (gap != 0) {
                  --gap;
                  s.insert(s.end(), {low, random.byte()});
                  continue;
                }
                gap = pattern.gaps[turn++ % pattern.gaps.size()];
                switch (value) {
                case Value::Marks:
                  s.insert(s.end(), {0xF8, static_cast<std::uint8_t>(0xF8 + random.below(8)),
                                     static_cast<std::uint8_t>(0xF8 + random.below(8))});
                  break;
                case Value::Codes:
                  s.insert(s.end(), {0xF8, static_cast<std::uint8_t>(0xF9 + random.below(7)),
                                     static_cast<std::uint8_t>(0xF9 + random.below(7))});
                  break;
                case Value::Plain: s.insert(s.end(), {0xF8, low, random.byte()}); break;
                }
              }
            }
            for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, s.size() / 3}) {
              const Bytes part(s.begin(), s.end() - static_cast<std::ptrdiff_t>(cut));
              const auto decode = [&](KernelLevel at) {
                useKernelLevel(at);
                Decoded d{false, Bytes((static_cast<std::size_t>(height) + 1) * stride, 0x5A)};
                d.whole = decodePms16(part, r.width, height, stride, d.work);
                return d;
              };
              const Decoded plain = decode(KernelLevel::Plain);
              const Decoded fast = decode(level);
              SCOPED_TRACE(testing::Message()
                           << "width " << r.width << " " << pattern.name << " value "
                           << static_cast<int>(value) << " ending " << static_cast<int>(ending)
                           << " shift " << shift << " cut " << cut);
              if (cut == 0) {
                ASSERT_TRUE(plain.whole);
              }
              ASSERT_EQ(fast.whole, plain.whole);
              if (plain.whole) {
                ASSERT_EQ(fast.work, plain.work);
              }
            }
          }
        }
      }
    }
  }
}

// 16-bit codes that take the most stream bytes for the pixels they give (packed runs of one
// pixel, four bytes for one pixel, and escapes, three), lone pixels and pairs of pixels
// before a one-pixel copy, and now and then a long packed run, until the codes give
// `pixels` pixels.
Bytes denseCodes16(std::size_t pixels, Random& random) {
  Bytes s;
  const auto pixel = [&] {
    s.insert(s.end(), {static_cast<std::uint8_t>(random.below(0xF8)), random.byte()});
  };
  for (std::size_t given = 0; given < pixels;) {
    switch (random.below(8)) {
    case 0:
    case 1:
    case 2:
    case 3:
      s.insert(s.end(), {0xF9, 0x00, random.byte(), random.byte()});
      given += 1;
      break;
    case 4:
      s.insert(s.end(), {0xF8, static_cast<std::uint8_t>(0xF8 + random.below(8)), random.byte()});
      given += 1;
      break;
    case 5: // two pixels, then a copy of the pixel above
      pixel();
      pixel();
      s.push_back(static_cast<std::uint8_t>(0xFA + random.below(2)));
      given += 3;
      break;
    case 6: // a lone pixel, then a copy
      pixel();
      s.push_back(0xFB);
      given += 2;
      break;
    default: {
      const std::size_t n = random.below(4) == 0 ? random.below(256) : random.below(3);
      s.insert(s.end(), {0xF9, static_cast<std::uint8_t>(n), random.byte()});
      for (std::size_t i = 0; i <= n; ++i)
        s.push_back(random.byte());
      given += n + 1;
      break;
    }
    }
  }
  return s;
}

// The 16-bit decoder at this level against the plain one where the codes loop has to leave
// to the careful loop near the stream's end: streams of denseCodes16 that give the image
// exactly, followed by 0 to 600 bytes that are never decoded (the picture compared), and cut
// by 1 to 2400 bytes, so that the stream ends before the image's last stores (the result
// compared). The rows, odd
// and even, with and without padding, end inside codes and between the two pixels of a
// pair; the narrowest are decoded by the careful loop alone.
TEST_P(PixelKernelLevel, SixteenBitCodesNearTheStreamsEndGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  struct Rows {
    int width;
    int height;
    std::size_t padding;
  };
  const Rows rows[] = {{1, 40, 2},   {3, 30, 2},   {16, 60, 0}, {17, 60, 2},  {31, 40, 2},
                       {33, 40, 30}, {64, 20, 32}, {97, 12, 2}, {640, 12, 0}, {333, 9, 2}};
  Random random{5316};
  for (const Rows& r : rows) {
    const std::size_t stride = 2 * static_cast<std::size_t>(r.width) + r.padding;
    const auto decode = [&](KernelLevel at, std::span<const std::uint8_t> part) {
      useKernelLevel(at);
      Decoded d{false, Bytes((static_cast<std::size_t>(r.height) + 1) * stride, 0x5A)};
      d.whole = decodePms16(part, r.width, r.height, stride, d.work);
      return d;
    };
    // Runs that cross a row's end push the rows after it along, so the image takes more
    // pixels than it holds: the stream is cut to the shortest part that completes it.
    Bytes stream = denseCodes16(static_cast<std::size_t>(3 * r.width * r.height), random);
    std::size_t whole = stream.size(), tooShort = 0;
    while (whole - tooShort > 1) {
      const std::size_t mid = (whole + tooShort) / 2;
      (decode(KernelLevel::Plain,
              Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(mid)))
               .whole
           ? whole
           : tooShort) = mid;
    }
    stream.resize(whole);
    for (std::size_t extra = 0; extra <= 600; ++extra) {
      Bytes longer(stream.size() + extra, static_cast<std::uint8_t>(0xF9 + extra % 7));
      std::copy(stream.begin(), stream.end(), longer.begin());
      const Decoded plain = decode(KernelLevel::Plain, longer);
      const Decoded fast = decode(level, longer);
      SCOPED_TRACE(testing::Message() << "width " << r.width << " padding " << r.padding
                                      << " bytes after the image " << extra);
      ASSERT_TRUE(plain.whole);
      ASSERT_TRUE(fast.whole);
      ASSERT_EQ(fast.work, plain.work);
    }
    // The bytes past a cut are the rest of the stream, there to be read: a loop that read
    // past the stream's end would go on to complete the image.
    for (std::size_t cut = 1; cut <= std::min<std::size_t>(2400, stream.size()); ++cut) {
      const std::span<const std::uint8_t> part(stream.data(), stream.size() - cut);
      SCOPED_TRACE(testing::Message()
                   << "width " << r.width << " padding " << r.padding << " bytes cut " << cut);
      ASSERT_FALSE(decode(KernelLevel::Plain, part).whole);
      ASSERT_FALSE(decode(level, part).whole);
    }
  }
}

// Every count of the 16-bit codes with one (packed runs, pairs, fills of one pixel and of
// two bytes, both copies), each started a few pixels before the end of a row that the codes
// loop decodes, so that short and long codes alike end inside the row, at its end, and in
// the rows after it: the decoder at this level against the plain one. Then the stream goes
// on with long copies that complete the image, or stops right after the code, or after 258
// one-pixel copies, where the codes loop has to leave for the careful one.
TEST_P(PixelKernelLevel, SixteenBitCodesOfEveryCountNearRowEndsGiveThePlainLevelsBytes) {
  const KernelLevel level = GetParam();
  // `pixels` pixels from the row above, by as few codes as there can be.
  const auto copiesAbove = [](Bytes& s, std::size_t pixels) {
    while (pixels >= 2) {
      std::size_t take = std::min<std::size_t>(pixels, 257);
      if (pixels - take == 1) --take;
      s.insert(s.end(), {0xFF, static_cast<std::uint8_t>(take - 2)});
      pixels -= take;
    }
    if (pixels == 1) s.push_back(0xFA);
  };
  constexpr int width = 640, height = 6;
  const std::uint8_t codes[] = {0xF9, 0xFC, 0xFD, 0xFE, 0xFF};
  const std::size_t beforeEnd[] = {1, 2, 33, 64}; // pixels from the code's start to the row's end
  const std::size_t tails[] = {0, 258, 4000};     // stream bytes after the code
  Random random{2561};
  for (const std::size_t padding : {std::size_t{0}, std::size_t{2}}) {
    const std::size_t stride = 2 * width + padding;
    const auto decode = [&](KernelLevel at, const Bytes& stream) {
      useKernelLevel(at);
      Decoded d{false, Bytes((static_cast<std::size_t>(height) + 1) * stride, 0x5A)};
      d.whole = decodePms16(stream, width, height, stride, d.work);
      return d;
    };
    for (const std::uint8_t code : codes) {
      for (std::size_t n = 0; n < 256; ++n) {
        for (const int row : {2, 3}) {
          for (const std::size_t before : beforeEnd) {
            // Copies from the row above up to the code, none across a row's end.
            Bytes stream;
            for (int y = 0; y <= row; ++y)
              copiesAbove(stream, y < row ? width : width - before);
            stream.insert(stream.end(), {code, static_cast<std::uint8_t>(n)});
            const std::size_t own = code == 0xF9 ? n + 2 : code == 0xFC ? 4 : code == 0xFD ? 2 : 0;
            for (std::size_t i = 0; i < own; ++i)
              stream.push_back(random.byte());
            if (code == 0xFD && n % 2 == 0) stream.back() = stream[stream.size() - 2]; // a fill
            for (const std::size_t tail : tails) {
              Bytes part = stream;
              if (tail == tails[2]) { // copies of whole rows, which complete the image
                for (std::size_t i = 0; i < tail; i += 2)
                  part.insert(part.end(), {static_cast<std::uint8_t>(0xFE + n % 2), 0xFF});
              } else {
                part.insert(part.end(), tail, static_cast<std::uint8_t>(0xFA + n % 2));
              }
              const Decoded plain = decode(KernelLevel::Plain, part);
              const Decoded fast = decode(level, part);
              SCOPED_TRACE(testing::Message()
                           << "code " << int{code} << " n " << n << " row " << row << ", " << before
                           << " pixels before its end, padding " << padding << ", copies after "
                           << tail);
              ASSERT_EQ(fast.whole, plain.whole);
              if (tail == tails[2]) {
                ASSERT_TRUE(plain.whole);
              }
              if (plain.whole) {
                ASSERT_EQ(fast.work, plain.work);
              }
            }
          }
        }
      }
    }
  }
}

// The 8-bit decoder at this level gives the bytes of the table of codes applied one byte
// at a time, in buffers of the converters' size (the row after the image untouched) and in
// shorter ones, for rows narrower and wider than a store and copies from closer and farther
// than one, streams long enough for the fast part and streams that end inside the image.
TEST_P(PixelKernelLevel, EightBitDecoderGivesTheTableOfCodes) {
  const int widths[] = {1, 2, 3, 5, 8, 15, 16, 17, 31, 32, 33, 47, 64, 100, 640};
  Random random{88};
  for (const int width : widths) {
    for (int trial = 0; trial < 12; ++trial) {
      const int height = 1 + static_cast<int>(random.below(trial < 6 ? 6 : 40));
      const auto stride = static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width)));
      const std::size_t full = (static_cast<std::size_t>(height) + 1) * stride;
      Bytes stream = boundaryCodes8(static_cast<std::size_t>(width * height) + 64, random);
      if (trial % 4 == 3) stream.resize(stream.size() * 2 / 3); // may end inside the image
      const std::size_t size = trial % 3 == 2 ? full - random.below(full / 2 + 1) : full;
      Bytes expected(size, 0x5A);
      const Runs8Reference reference =
          decodeRuns8Reference(stream, width, height, static_cast<std::int64_t>(stride), expected);
      Bytes work(size, 0x5A);
      const bool whole = decodeRuns8(stream, width, height, stride, work);
      SCOPED_TRACE(testing::Message() << "width " << width << " height " << height << " trial "
                                      << trial << " buffer " << size << " of " << full);
      if (reference.complete) {
        ASSERT_EQ(work, expected);
        if (!reference.cut) {
          ASSERT_TRUE(whole);
        }
      } else if (!reference.cut) {
        ASSERT_FALSE(whole);
      }
    }
  }
}

// Long stretches of pixels with escapes as dense as one in two bytes, escaped F8s and chains
// of them, escapes whose value is the stretch's last byte, and a run code now and then, so
// that the steps that close up their escapes meet row ends, with and without padding, at
// every place: the bytes of the table of codes, in rows of 60 to 130 pixels.
TEST_P(PixelKernelLevel, EightBitPixelStretchesGiveTheTableOfCodes) {
  const int widths[] = {60, 61, 62, 63, 64, 65, 93, 95, 96, 97, 127, 128, 129, 130};
  Random random{4242};
  for (const int width : widths) {
    for (int trial = 0; trial < 8; ++trial) {
      const int height = 8 + static_cast<int>(random.below(8));
      const std::size_t escapeOdds = 1 + random.below(24); // one pixel in this many
      Bytes stream;
      std::size_t pixels = 0;
      while (pixels < static_cast<std::size_t>(width * height) * 2) { // runs cross row ends
        const std::size_t pick = random.below(100);
        if (pick < 2) { // a chain of escaped F8s
          for (std::size_t n = 1 + random.below(3); n != 0; --n, ++pixels)
            stream.insert(stream.end(), {0xF8, 0xF8});
        } else if (pick < 4) { // a run code
          const std::size_t n = random.below(40);
          stream.insert(stream.end(), {0xFD, static_cast<std::uint8_t>(n), 0x11});
          pixels += n + 4;
        } else if (random.below(escapeOdds) == 0) {
          stream.insert(stream.end(), {0xF8, static_cast<std::uint8_t>(random.byte())});
          ++pixels;
        } else { // a pixel: 00-F7 or F9-FB
          const std::size_t v = random.below(0xFB);
          stream.push_back(static_cast<std::uint8_t>(v < 0xF8 ? v : v + 1));
          ++pixels;
        }
      }
      const auto stride = static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width)));
      const std::size_t size = (static_cast<std::size_t>(height) + 1) * stride;
      Bytes expected(size, 0x5A);
      const Runs8Reference reference =
          decodeRuns8Reference(stream, width, height, static_cast<std::int64_t>(stride), expected);
      Bytes work(size, 0x5A);
      const bool whole = decodeRuns8(stream, width, height, stride, work);
      SCOPED_TRACE(testing::Message() << "width " << width << " trial " << trial);
      ASSERT_TRUE(reference.complete);
      ASSERT_TRUE(whole);
      ASSERT_EQ(work, expected);
    }
  }
  // Stretches of pixels with no code at all up to a fill near the image's end, in rows with
  // no padding, into a buffer of the converters' size with guard bytes after it: no store
  // may pass it.
  for (const int width : {4, 8, 24, 40, 64, 100}) {
    for (const int height : {2, 5, 37}) {
      for (std::size_t before = 4; before < 44; before += 3) { // pixels after the fill
        const auto pixels = static_cast<std::size_t>(width * height);
        if (before >= pixels) break;
        Bytes stream(pixels - before);
        for (std::uint8_t& b : stream)
          b = static_cast<std::uint8_t>(random.below(0xF8));
        stream.insert(stream.end(), {0xFD, 0x00, 0x07});
        for (std::size_t i = 0; i < before + 40; ++i)
          stream.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
        const auto stride = static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width)));
        const std::size_t size = (static_cast<std::size_t>(height) + 1) * stride;
        Bytes expected(size, 0x5A);
        decodeRuns8Reference(stream, width, height, static_cast<std::int64_t>(stride), expected);
        Bytes work(size + 64, 0x5A);
        ASSERT_TRUE(decodeRuns8(stream, width, height, stride, std::span(work.data(), size)));
        SCOPED_TRACE(testing::Message()
                     << "width " << width << " height " << height << " fill " << before);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), work.begin()));
        ASSERT_TRUE(std::all_of(work.begin() + static_cast<std::ptrdiff_t>(size), work.end(),
                                [](std::uint8_t b) { return b == 0x5A; }));
      }
    }
  }
  // Rows whose pixels end where a step does: 30 pixels and an escape, then 32 pixels.
  for (const int width : {63, 64}) {
    const int height = 6;
    Bytes stream;
    for (int y = 0; y < height; ++y) {
      for (int i = 0; i < 30; ++i)
        stream.push_back(static_cast<std::uint8_t>(y * 40 + i));
      stream.insert(stream.end(), {0xF8, 0xFE});
      for (int i = 0; i < width - 31; ++i)
        stream.push_back(static_cast<std::uint8_t>(i + 1));
    }
    const auto stride = static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width)));
    const std::size_t size = (static_cast<std::size_t>(height) + 1) * stride;
    Bytes expected(size, 0x5A);
    const Runs8Reference reference =
        decodeRuns8Reference(stream, width, height, static_cast<std::int64_t>(stride), expected);
    Bytes work(size, 0x5A);
    ASSERT_TRUE(reference.complete);
    ASSERT_TRUE(decodeRuns8(stream, width, height, stride, work)) << "width " << width;
    ASSERT_EQ(work, expected) << "width " << width;
  }
}

// An escape at every byte of a stretch's first steps, alone or with a second one 31 to 33
// bytes on (in the same step, in its last byte with the value in the next, or in the next
// step), in streams that end a few bytes after the stretch or go on with more pixels; then
// copies of every length from 33 bytes up that end where the image's last row ends, in a
// buffer with guard bytes after it. The bytes of the table of codes, and nothing past the
// buffer.
TEST_P(PixelKernelLevel, EightBitEscapesAndLongCopiesAtStepEdgesGiveTheTableOfCodes) {
  Random random{977};
  for (const int width : {64, 96, 640}) {
    const int height = 3;
    const auto stride = static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width)));
    const std::size_t size = (static_cast<std::size_t>(height) + 1) * stride;
    for (std::size_t at = 0; at < 70; ++at) {
      for (const std::size_t second :
           {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{33}}) {
        for (const std::size_t tail :
             {std::size_t{0}, std::size_t{1}, std::size_t{40}, std::size_t{200}}) {
          Bytes stream;
          for (std::size_t i = 0; i < at + second + tail + 2; ++i) {
            if (i == at || (second != 0 && i == at + second)) {
              stream.insert(stream.end(), {0xF8, static_cast<std::uint8_t>(0xF8 + i % 8)});
            } else {
              stream.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
            }
          }
          stream.insert(stream.end(), {0xFD, 0x10, 0x33}); // a fill, then the rest copied
          for (int y = 0; y < 3 * height; ++y)
            stream.insert(stream.end(), {0xFF, 0xFF});
          Bytes expected(size, 0x5A);
          const Runs8Reference reference = decodeRuns8Reference(
              stream, width, height, static_cast<std::int64_t>(stride), expected);
          Bytes work(size, 0x5A);
          const bool whole = decodeRuns8(stream, width, height, stride, work);
          SCOPED_TRACE(testing::Message() << "width " << width << " escape at " << at << " and "
                                          << second << " on, then " << tail);
          ASSERT_TRUE(reference.complete);
          ASSERT_TRUE(whole);
          ASSERT_EQ(work, expected);
          // The same stream cut short after the stretch's last escape: its pixels, and
          // the decoder tells the image is not whole (past them it may write anything).
          stream.resize(at + second + 4);
          std::size_t pixels = 0; // up to a run code, or an escape without its value
          for (std::size_t i = 0; i < stream.size() && stream[i] < 0xFC; ++pixels) {
            if (stream[i] == 0xF8 && i + 1 == stream.size()) break;
            i += stream[i] == 0xF8 ? std::size_t{2} : std::size_t{1};
          }
          Bytes cutWork(size, 0x5A);
          ASSERT_FALSE(decodeRuns8(stream, width, height, stride, cutWork));
          ASSERT_TRUE(std::equal(cutWork.begin(),
                                 cutWork.begin() + static_cast<std::ptrdiff_t>(pixels),
                                 expected.begin()));
        }
      }
    }
  }
  for (const int width : {32, 40, 100, 640}) {
    for (std::size_t length = 33; length <= 258; ++length) {
      const int height = 1 + static_cast<int>((length + 128) / static_cast<std::size_t>(width));
      const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
      Bytes stream;
      for (int i = 0; i < width; ++i) // the first row, then pixels up to the last copy
        stream.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
      for (std::size_t i = static_cast<std::size_t>(width); i < pixels - length; ++i)
        stream.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
      stream.insert(stream.end(), {0xFF, static_cast<std::uint8_t>(length - 3)});
      for (int i = 0; i < 40; ++i) // bytes after the image's end
        stream.push_back(static_cast<std::uint8_t>(random.below(0xF8)));
      const auto stride = static_cast<std::size_t>(width); // no padding: rows end at storeEnd
      const std::size_t size = pixels;
      Bytes expected(size, 0x5A);
      decodeRuns8Reference(stream, width, height, static_cast<std::int64_t>(stride), expected);
      Bytes work(size + 320, 0x5A);
      SCOPED_TRACE(testing::Message() << "width " << width << " copy of " << length);
      ASSERT_TRUE(decodeRuns8(stream, width, height, stride, std::span(work.data(), size)));
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), work.begin()));
      ASSERT_TRUE(std::all_of(work.begin() + static_cast<std::ptrdiff_t>(size), work.end(),
                              [](std::uint8_t b) { return b == 0x5A; }));
    }
  }
}

// Stretches of pixels whose escapes crowd together, several in a step of 32 stream bytes and
// in each half of one: escaped F8s and run codes among the values, an escape at every place
// of a step (its value then in the next step), at row ends and up to the end of the stream
// and of the buffer, where the stretch must stop with no escape split from its value. The
// streams end where the image does, or a few bytes before it; the buffer has the converters'
// size, with guard bytes after it that no store may reach.
TEST_P(PixelKernelLevel, EightBitCrowdedEscapesGiveTheTableOfCodes) {
  Random random{2718};
  for (const int width : {64, 65, 100, 127, 640}) {
    for (std::size_t lead = 0; lead < 34; ++lead) { // moves the escapes across the steps
      const int height = 3 + static_cast<int>(random.below(4));
      const auto pixels = static_cast<std::size_t>(width * height);
      const std::size_t odds = 2 + random.below(3); // one pixel in this many is an escape
      Bytes stream;
      for (std::size_t i = 0; i < pixels; ++i) {
        if (i >= lead && random.below(odds) == 0) {
          const std::uint8_t values[] = {0xF8, 0xFC, 0xFF, 0xF9, 0x00};
          const std::uint8_t v = random.below(2) == 0 ? values[random.below(5)]
                                                      : static_cast<std::uint8_t>(random.byte());
          stream.insert(stream.end(), {0xF8, v});
        } else {
          const std::size_t v = random.below(0xFB); // 00-F7 or F9-FB
          stream.push_back(static_cast<std::uint8_t>(v < 0xF8 ? v : v + 1));
        }
      }
      const std::size_t shortBy = lead % 3 == 2 ? 1 + random.below(5) : 0;
      stream.resize(stream.size() - shortBy);
      const auto stride = static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(width)));
      const std::size_t size = (static_cast<std::size_t>(height) + 1) * stride;
      Bytes expected(size, 0x5A);
      const Runs8Reference reference =
          decodeRuns8Reference(stream, width, height, static_cast<std::int64_t>(stride), expected);
      Bytes work(size + 64, 0x5A);
      const bool whole = decodeRuns8(stream, width, height, stride, std::span(work.data(), size));
      SCOPED_TRACE(testing::Message()
                   << "width " << width << " lead " << lead << " short by " << shortBy);
      ASSERT_EQ(reference.complete, shortBy == 0);
      ASSERT_EQ(whole, reference.complete);
      if (reference.complete) {
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), work.begin()));
      }
      ASSERT_TRUE(std::all_of(work.begin() + static_cast<std::ptrdiff_t>(size), work.end(),
                              [](std::uint8_t b) { return b == 0x5A; }));
    }
  }
}

// Stretches of pixels over many rows, with hand-placed groups of escapes moved across every
// place of the steps: one to four escapes within a few bytes (past the number a step closes
// up by copies), rows of one to seven F8 bytes (escapes and escaped F8s side by side), an
// escape whose value is a run code, a fill after escapes; rows with no padding, a little, and more
// than a store; streams that end with the image or a few bytes short, into buffers of the least
// size (the last row's padding the last bytes) with guard bytes after them that no store may reach.
TEST_P(PixelKernelLevel, EightBitStretchesOverRowsGiveTheTableOfCodes) {
  std::vector<Bytes> groups = {
      {0xF8, 0x10},
      {0xF8, 0xFD},
      {0xF8, 0xF9, 0x01, 0x02, 0x03, 0xF8, 0xFC},
      {0xF8, 0xFF, 0x05, 0xF8, 0x00, 0x06, 0x07, 0xF8, 0xFE},
      {0xF8, 0x01, 0xF8, 0x02, 0xF8, 0x03, 0xF8, 0x04},
      {0xF8, 0xFC, 0xF8, 0x01, 0xFD, 0x03, 0x44}, // a fill after them
  };
  for (std::size_t f8s = 1; f8s <= 7; ++f8s) { // then a pixel, the value where f8s is odd
    Bytes row(f8s, 0xF8);
    row.push_back(0x20);
    groups.push_back(row);
  }
  Random random{3141};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const int width : {64, 80, 100, 150, 640}) {
      for (const std::size_t padding :
           {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
        const int height = width == 640 ? 4 : 9;
        const std::size_t stride = static_cast<std::size_t>(width) + padding;
        const auto pixels = static_cast<std::size_t>(width * height);
        // The group after every 28 to 70 pixels, so that it falls at every place of a step.
        const std::size_t period = 29 + (g * 7 + static_cast<std::size_t>(width) + padding) % 43;
        Bytes stream;
        // Half the streams have no escape in their last row, so that the steps run as close
        // to the image's end as their bounds allow.
        const std::size_t groupsEnd =
            g % 2 == 0 ? pixels - static_cast<std::size_t>(width) : pixels * 2;
        for (std::size_t i = 0; stream.size() < pixels * 33 / 32 + 200; ++i) {
          if (i % period == period - 1 && i < groupsEnd) {
            stream.insert(stream.end(), groups[g].begin(), groups[g].end());
          } else {
            const std::size_t v = random.below(0xFB); // 00-F7 or F9-FB
            stream.push_back(static_cast<std::uint8_t>(v < 0xF8 ? v : v + 1));
          }
        }
        // The shortest stream that holds the image (the test's own decoder, halving the
        // lengths); then streams with 200 bytes more, a little more, as long, and a few bytes
        // shorter.
        Bytes expected(static_cast<std::size_t>(height) * stride, 0x5A);
        std::size_t shortest = stream.size();
        for (std::size_t low = 0; low < shortest;) {
          const std::size_t mid = low + (shortest - low) / 2;
          if (decodeRuns8Reference(std::span(stream.data(), mid), width, height,
                                   static_cast<std::int64_t>(stride), expected)
                  .complete) {
            shortest = mid;
          } else {
            low = mid + 1;
          }
        }
        for (const std::size_t length :
             {stream.size(), shortest + 2, shortest, shortest - 1, shortest - 4}) {
          const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
          std::fill(expected.begin(), expected.end(), 0x5A);
          const Runs8Reference reference =
              decodeRuns8Reference(cut, width, height, static_cast<std::int64_t>(stride), expected);
          const std::size_t size = expected.size();
          Bytes work(size + 96, 0x5A);
          const bool whole = decodeRuns8(cut, width, height, stride, std::span(work.data(), size));
          SCOPED_TRACE(testing::Message() << "group " << g << " width " << width << " padding "
                                          << padding << " stream " << length << " of " << shortest);
          ASSERT_EQ(reference.complete, length >= shortest);
          if (reference.complete) {
            ASSERT_TRUE(whole);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), work.begin()));
          } else if (!reference.cut) { // a fill that reaches the buffer's end makes it whole
            ASSERT_FALSE(whole);
          }
          ASSERT_TRUE(std::all_of(work.begin() + static_cast<std::ptrdiff_t>(size), work.end(),
                                  [](std::uint8_t b) { return b == 0x5A; }));
        }
      }
    }
  }
}

// Pictures through the test-side encoders come back exactly at this level: literal
// stretches that the vector loops store whole, then copies that read them.
TEST_P(PixelKernelLevel, EncodedPicturesDecodeExactly) {
  const KernelLevel level = GetParam();
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 9}, {3, 7}, {17, 5}, {33, 4}, {640, 6}};
  std::uint32_t seed = 7;
  for (const Size size : sizes) {
    const Bytes pixels8 = testkit::structuredImage8(size.width, size.height, seed);
    const Decoded d8 = decodeAt(level, true, testkit::encodeRuns8(pixels8, size.width, size.height),
                                size.width, size.height);
    const std::vector<std::uint16_t> pixels16 =
        testkit::structuredImage16(size.width, size.height, seed++);
    const Decoded d16 =
        decodeAt(level, false, testkit::encodePms16(pixels16, size.width, size.height), size.width,
                 size.height);
    ASSERT_TRUE(d8.whole && d16.whole) << "width " << size.width;
    const std::size_t stride8 =
        static_cast<std::size_t>(rowStride(static_cast<std::uint64_t>(size.width)));
    const std::size_t stride16 =
        static_cast<std::size_t>(rowStride(2 * static_cast<std::uint64_t>(size.width)));
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const std::size_t p = static_cast<std::size_t>(y * size.width + x);
        const std::size_t at16 =
            static_cast<std::size_t>(y) * stride16 + 2 * static_cast<std::size_t>(x);
        ASSERT_EQ(d8.work[static_cast<std::size_t>(y) * stride8 + static_cast<std::size_t>(x)],
                  pixels8[p])
            << "8-bit width " << size.width << " x " << x << " y " << y;
        ASSERT_EQ(d16.work[at16] | d16.work[at16 + 1] << 8, pixels16[p])
            << "16-bit width " << size.width << " x " << x << " y " << y;
      }
    }
  }
}

// The 16-colour stream's literal loop against its plain form: streams with the escape 07
// (its value a code now and then) and the other codes every few bytes, at every offset a
// vector step or window can meet them, strips shorter and longer than the stream. The forms may
// change the planeLiteralsRoom bytes after the strip, nothing further.
TEST_P(PixelKernelLevel, PlaneLiteralsTakeWhatThePlainLoopTakes) {
  const PixelKernels& kernels = pixelKernels();
  // Both forms on one stream into strips of `rows`: the same take, the same pixels, and
  // nothing written past the strip's slack.
  const auto expectSameTake = [&](const Bytes& in, std::size_t rows) {
    Written fast{{0, 0}, Bytes(rows + planeLiteralsRoom + guardBytes, guard)};
    Written plain = fast;
    fast.take = kernels.planeLiterals(in.data(), in.size(), fast.out.data(), rows);
    plain.take = planeLiteralsPlain(in.data(), in.size(), plain.out.data(), rows);
    ASSERT_EQ(fast.take.pixels, plain.take.pixels);
    ASSERT_EQ(fast.take.bytes, plain.take.bytes);
    ASSERT_LE(fast.take.pixels, rows);
    ASSERT_TRUE(std::equal(fast.out.begin(),
                           fast.out.begin() + static_cast<std::ptrdiff_t>(fast.take.pixels),
                           plain.out.begin()));
    ASSERT_TRUE(guardIntact(fast.out, rows + planeLiteralsRoom)) << "wrote past the strip's slack";
  };
  Random random{0x7A11};
  for (std::size_t length = 1; length <= 400; ++length) {
    for (int trial = 0; trial < 12; ++trial) {
      Bytes in(length);
      for (std::uint8_t& b : in) {
        // Every third trial is mostly 07: long runs of escapes and escaped 07s, whose
        // pairing must carry across a window's end.
        const std::size_t pick = random.below(24);
        b = pick < (trial % 3 == 2 ? 16u : 2u) ? 0x07
            : pick < 3                         ? static_cast<std::uint8_t>(random.below(7))
                                               : static_cast<std::uint8_t>(8 + random.below(248));
      }
      in[0] = trial % 4 == 0 ? 0x07 : static_cast<std::uint8_t>(8 + random.below(248));
      const std::size_t rows = 1 + random.below(trial < 6 ? length + 8 : 40);
      SCOPED_TRACE("length " + std::to_string(length) + " rows " + std::to_string(rows));
      ASSERT_NO_FATAL_FAILURE(expectSameTake(in, rows));
    }
  }
  // Where the literals end, placed at every byte of the first three windows: a stop (03) or
  // the strip's end just after an escape, on its value, or further on, with escapes before
  // and after it (the loops copy on past both), and escapes whose value is the window's next
  // byte, is a code or is 07.
  struct Placed {
    std::vector<std::size_t> escapes; // where the escapes 07 v go (v its value, or 07 07)
    std::uint8_t value;
  };
  const Placed placements[] = {
      {{5}, 0x03},      {{0, 2}, 0x07},       {{30, 62, 63}, 0x01},
      {{63}, 0x03},     {{61, 63, 65}, 0x07}, {{10, 40, 90, 126, 127}, 0x00},
      {{20, 30}, 0x02}, {{3, 31, 33}, 0x07},  {{0, 16, 95}, 0x04}};
  for (const Placed& placed : placements) {
    for (std::size_t at = 0; at < 200; ++at) { // the stop, or the last row
      for (const bool stopThere : {true, false}) {
        Bytes in(400);
        for (std::size_t i = 0; i < in.size(); ++i)
          in[i] = static_cast<std::uint8_t>(0x40 + i % 150);
        for (const std::size_t e : placed.escapes) {
          in[e] = 0x07;
          in[e + 1] = placed.value;
        }
        // "07 07 03": the 03 after an escaped 07 is a stop.
        if (stopThere) in[at] = 0x03;
        const std::size_t rows = stopThere ? 300 : at + 1;
        SCOPED_TRACE("escapes from " + std::to_string(placed.escapes[0]) + ", " +
                     (stopThere ? "stop at " : "rows ") + std::to_string(stopThere ? at : rows));
        ASSERT_NO_FATAL_FAILURE(expectSameTake(in, rows));
      }
    }
  }
  // An escape at every byte of the first windows: the strip ending on its value, the stream
  // cut between the escape and its value, and 07 07 07 05 with a stop after it.
  for (std::size_t at = 0; at < 200; ++at) {
    for (int variant = 0; variant < 3; ++variant) {
      Bytes in(variant == 1 ? at + 1 : 400);
      for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(0x40 + i % 150);
      const std::size_t rows = variant == 0 ? at + 1 : 300;
      in[at] = 0x07;
      if (variant == 0) in[at + 1] = 0x05;
      if (variant == 2) {
        const std::uint8_t run[] = {0x07, 0x07, 0x07, 0x05, 0x02};
        std::copy(std::begin(run), std::end(run), in.begin() + static_cast<std::ptrdiff_t>(at));
      }
      SCOPED_TRACE("escape at " + std::to_string(at) + ", case " + std::to_string(variant));
      ASSERT_NO_FATAL_FAILURE(expectSameTake(in, rows));
    }
  }
  // The rule itself: literals, an escape's value, the stop before a fill.
  const Bytes in{0x10, 0x07, 0x03, 0xFF, 0x07, 0x07, 0x01, 0x05, 0x09};
  Bytes out(8 + 32, 0);
  const LiteralTake take = kernels.planeLiterals(in.data(), in.size(), out.data(), 8);
  EXPECT_EQ(take.pixels, 4u);
  EXPECT_EQ(take.bytes, 6u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x10, 0x03, 0xFF, 0x07}));
}

// The 16-colour packing by the bit rule, on columns of random planes, for heights with and
// without rows after the last group of sixteen (and with more than four groups, past the
// reach of the widest form's look ahead) and for four to sixteen columns (the widest forms
// take eight at a time).
TEST_P(PixelKernelLevel, SixteenColourPackingFollowsTheBitRule) {
  const PixelKernels& kernels = pixelKernels();
  Random random{5};
  for (const std::size_t columnCount : {4u, 8u, 12u, 16u}) {
    for (const std::size_t height : {16u, 17u, 48u, 70u, 80u, 161u}) {
      const std::size_t columnSize = 4 * height + 3; // columns need not follow one another
      Bytes columns(columnCount * columnSize);
      for (std::uint8_t& b : columns)
        b = random.byte();
      // The columns' bytes at 4 in rows of 8 more: the bytes around them stay as they were.
      const std::size_t rowBytes = 4 * columnCount + 8, at = 4;
      Bytes fast(height * rowBytes, guard);
      Bytes plain(height * rowBytes, guard);
      kernels.pack16Colour(columns.data(), columnSize, height, columnCount, fast.data(), rowBytes,
                           at);
      pack16ColourPlain(columns.data(), columnSize, height, columnCount, plain.data(), rowBytes,
                        at);
      ASSERT_EQ(fast, plain) << columnCount << " columns, height " << height;
      // The rule, on one pixel of each column: pixel j of row y takes bit 7 - j of each plane.
      for (std::size_t c = 0; c < columnCount; ++c) {
        const std::size_t y = height / 16 * 16 - 1, j = 5;
        unsigned index = 0;
        for (std::size_t k = 0; k < 4; ++k)
          index |= ((columns[c * columnSize + k * height + y] >> (7 - j)) & 1u) << k;
        const std::uint8_t byte = fast[(height - 1 - y) * rowBytes + at + 4 * c + j / 2];
        EXPECT_EQ(j % 2 == 0 ? byte >> 4 : byte & 0x0F, index) << "column " << c;
      }
      // Rows past the last group of sixteen are left alone.
      for (std::size_t y = height / 16 * 16; y < height; ++y)
        EXPECT_EQ(fast[(height - 1 - y) * rowBytes + at], guard) << "row " << y;
    }
  }
}

// The 16-colour decoder gives at this level the pixels of the plane decoder and the merge,
// for widths that leave single columns after the groups of four and heights that leave
// rows after the groups of sixteen.
TEST_P(PixelKernelLevel, SixteenColourPixelsAreThoseOfThePlaneDecoder) {
  const std::pair<int, int> sizes[] = {{4, 16},   {5, 17},  {8, 33},  {16, 40},
                                       {19, 100}, {80, 48}, {12, 480}};
  Random random{77};
  for (const auto& [columns, rows] : sizes) {
    const auto w = static_cast<std::size_t>(columns), h = static_cast<std::size_t>(rows);
    Bytes stream;
    while (stream.size() < 4 * w * h) {
      const std::size_t pick = random.below(6);
      if (pick < 3) {
        stream.push_back(static_cast<std::uint8_t>(8 + random.below(248)));
      } else {
        const auto code = static_cast<std::uint8_t>(random.below(6));
        stream.push_back(code);
        // Mostly short runs; now and then one of any length, longer than the wide stores.
        stream.push_back(random.below(8) == 0 ? random.byte()
                                              : static_cast<std::uint8_t>(random.below(12)));
        if (code == 1 || code == 2) stream.push_back(random.byte());
        if (code == 2) stream.push_back(random.byte());
      }
    }
    Bytes work(4 * (h + 1) * w, 0);
    const bool complete = decodeVspPlanes(stream, columns, rows, work);
    Bytes merged(4 * w * h);
    const std::span<const std::uint8_t> all(work);
    for (std::size_t y = 0; y < h; ++y) {
      mergeVspRow({all.subspan(y * w, w), all.subspan(w * h + y * w, w),
                   all.subspan(2 * w * h + y * w, w), all.subspan(3 * w * h + y * w, w)},
                  std::span(merged).subspan((h - 1 - y) * 4 * w, 4 * w));
    }
    Bytes pixels(4 * w * h, 0xEE);
    ASSERT_EQ(decodeVsp16Pixels(stream, columns, rows, pixels), complete)
        << columns << " x " << rows;
    if (complete) {
      ASSERT_EQ(pixels, merged) << columns << " x " << rows;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, PixelKernelLevel,
                         testing::Values(KernelLevel::Plain, KernelLevel::Sse2, KernelLevel::Ssse3,
                                         KernelLevel::Avx2),
                         [](const testing::TestParamInfo<KernelLevel>& level) {
                           return std::string(kernelLevelName(level.param));
                         });

// The level in use is the best one there is, and no level above it can be chosen.
TEST(PixelKernels, StartAtTheBestLevelAndRefuseHigherOnes) {
  EXPECT_EQ(pixelKernels().level, bestKernelLevel());
  EXPECT_TRUE(useKernelLevel(KernelLevel::Plain));
  EXPECT_EQ(pixelKernels().level, KernelLevel::Plain);
  if (bestKernelLevel() != KernelLevel::Avx2) {
    EXPECT_FALSE(useKernelLevel(KernelLevel::Avx2));
    EXPECT_EQ(pixelKernels().level, KernelLevel::Plain);
  }
  EXPECT_TRUE(useKernelLevel(bestKernelLevel()));
  EXPECT_EQ(pixelKernels().level, bestKernelLevel());
}

} // namespace
} // namespace quorvex
