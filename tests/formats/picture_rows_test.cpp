// A picture written from its WorkBuffer rows is byte for byte the BMP file image that the
// whole conversion builds, at every kernel level, even where the blocks it reuses hold old
// bytes in the rows' padding.

#include "formats/picture_rows.h"

#include "formats/pixel_kernels.h"
#include "formats/pms.h"
#include "formats/vsp.h"
#include "support/pms_encoder.h"
#include "support/test_images.h"
#include "support/vsp_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pms16Widened and Pms16Kept are fed the same file; they differ only in the flag that the helpers
// below pass to convertPms and planPms.
enum class Source { Pms8, Pms16Widened, Pms16Kept, Vsp256 };

// Either dimension may be zero. A width matters through its padding: 333 widened pixels are 999
// bytes, so a BMP row ends in one padding byte, while 640 pixels are 1920 bytes and need none.
struct Picture {
  const char* what;
  Source source;
  int width;
  int height;
};

// Odd widths leave padding; 1100 rows pass a gathering write's batch; a 90000-pixel 24-bit
// row is larger than the widening chunk, 200 rows of 640 take several chunks.
const Picture pictures[] = {
    {"8-bit 1x1", Source::Pms8, 1, 1},
    {"8-bit 641x1100", Source::Pms8, 641, 1100},
    {"8-bit no columns", Source::Pms8, 0, 4},
    {"8-bit no rows", Source::Pms8, 5, 0},
    {"widened 3x5", Source::Pms16Widened, 3, 5},
    {"widened 640x200", Source::Pms16Widened, 640, 200},
    {"widened 333x97", Source::Pms16Widened, 333, 97},
    {"widened 90000x2", Source::Pms16Widened, 90000, 2},
    {"widened no columns", Source::Pms16Widened, 0, 3},
    {"widened no rows", Source::Pms16Widened, 7, 0},
    {"kept 333x97", Source::Pms16Kept, 333, 97},
    {"256-colour VSP 3x5", Source::Vsp256, 3, 5},
    {"256-colour VSP 639x300", Source::Vsp256, 639, 300},
};

// The seeds are fixed, so a picture has the same file at each kernel level and a failure can be
// repeated.
Bytes fileOf(const Picture& p) {
  const Bytes palette = testkit::randomBytes(768, 7);
  switch (p.source) {
  case Source::Pms8:
    return testkit::makePmsFile(testkit::structuredImage8(p.width, p.height, 3), p.width, p.height,
                                palette);
  case Source::Pms16Widened:
  case Source::Pms16Kept:
    return testkit::makePmsFile(testkit::structuredImage16(p.width, p.height, 5), p.width,
                                p.height);
  case Source::Vsp256:
    return testkit::makeVsp256File(testkit::structuredImage8(p.width, p.height, 9), p.width,
                                   p.height, palette);
  }
  // Each enumerator returns inside the switch; this only gives the function a value on the path
  // after it.
  return {};
}

// The reference result. The flag is false only for Pms16Kept, so 8-bit pictures pass true as well.
Conversion wholeImage(const Picture& p, const Bytes& file, ImageBlocks& blocks) {
  if (p.source == Source::Vsp256) return convertVsp(file, blocks);
  return convertPms(file, p.source != Source::Pms16Kept, blocks);
}

// The plan must come from the same file and flag as in wholeImage, or the two results would be of
// different formats.
Conversion toRows(const Picture& p, const Bytes& file, ImageBlocks& blocks) {
  if (p.source == Source::Vsp256) return convertVspToRows(file, planVsp(file), blocks);
  return convertPmsToRows(file, planPms(file, p.source != Source::Pms16Kept), blocks);
}

// Builds the same plan as toRows, so that the claim and the blocks taken belong to the same
// conversion.
std::uint64_t claimOf(const Picture& p, const Bytes& file) {
  if (p.source == Source::Vsp256) return blockBytesOf(planVsp(file));
  return blockBytesOf(planPms(file, p.source != Source::Pms16Kept));
}

// Blocks that an earlier, larger picture left full of other bytes.
void soil(ImageBlocks& blocks) {
  for (Block* block : {&blocks.work, &blocks.bmp}) {
    // 4 MiB is well above the largest table entry, 641 x 1100, which has 705100 pixel bytes.
    const std::optional<std::span<std::uint8_t>> bytes = takeBlock(*block, 4u << 20);
    ASSERT_TRUE(bytes);
    // A non-zero fill, so that an old byte left in a row's padding shows up when the files are
    // compared.
    std::memset(bytes->data(), 0xEE, bytes->size());
  }
}

// Joins the pieces in the order they are handed over, across all calls; returning true lets the
// writing go on.
Bytes written(PictureRows& rows) {
  Bytes file;
  writePictureRows(rows, [&](std::span<const std::span<const std::uint8_t>> pieces) {
    for (const std::span<const std::uint8_t> piece : pieces)
      file.insert(file.end(), piece.begin(), piece.end());
    return true;
  });
  return file;
}

TEST(PictureRows, WrittenFileIsTheWholeConversionsImage) {
  for (const KernelLevel level :
       {KernelLevel::Plain, KernelLevel::Sse2, KernelLevel::Ssse3, KernelLevel::Avx2}) {
    if (!useKernelLevel(level)) {
      std::printf("this build or this processor has no %s kernels\n", kernelLevelName(level));
      continue;
    }
    // Kept across the pictures of a level, unlike the fresh blocks that the reference gets for
    // each one.
    ImageBlocks soiled;
    for (const Picture& p : pictures) {
      SCOPED_TRACE(testing::Message() << p.what << " at " << kernelLevelName(level));
      const Bytes file = fileOf(p);
      ImageBlocks fresh;
      const Conversion whole = wholeImage(p, file, fresh);
      ASSERT_TRUE(whole.image);
      const Bytes expected(whole.image->bytes.begin(), whole.image->bytes.end());

      // Filled again before each picture, because the conversion before it has overwritten part of
      // the blocks.
      soil(soiled);
      Conversion rows = toRows(p, file, soiled);
      ASSERT_TRUE(rows.rows);
      EXPECT_FALSE(rows.image);
      EXPECT_EQ(rows.report.refusal, whole.report.refusal);
      EXPECT_EQ(rows.report.size.width, whole.report.size.width);
      EXPECT_EQ(rows.report.size.height, whole.report.size.height);
      EXPECT_EQ(written(*rows.rows), expected);

      // What the conversion takes stays within what a job claims for it.
      ImageBlocks claimed;
      // Needs empty blocks: the soiled ones already hold 4 MiB each, which would hide what this
      // conversion takes.
      ASSERT_TRUE(toRows(p, file, claimed).rows);
      EXPECT_LE(claimed.work.capacity + claimed.bmp.capacity, claimOf(p, file));
    }
  }
  // The level stays chosen after the test ends, so the best one is put back for the tests that
  // follow.
  useKernelLevel(bestKernelLevel());
}

TEST(PictureRows, WritingStopsAtTheFirstFailedWrite) {
  // Picked by index, so the table's order matters: 641 x 1100 in 8 bits and 640 x 200 widened.
  // Both need more than one write, so a count of one shows that the failure stopped the rest.
  for (const Picture& p : {pictures[1], pictures[5]}) {
    const Bytes file = fileOf(p);
    ImageBlocks blocks;
    Conversion rows = toRows(p, file, blocks);
    ASSERT_TRUE(rows.rows) << p.what;
    int calls = 0;
    writePictureRows(*rows.rows, [&](std::span<const std::span<const std::uint8_t>>) {
      ++calls;
      return false;
    });
    EXPECT_EQ(calls, 1) << p.what;
  }
}

} // namespace
} // namespace quorvex
