#include "support/greedy_encoders.h"

#include "bitmap/bmp_image.h"
#include "formats/pms16.h"
#include "formats/runs8.h"
#include "formats/vsp_planes.h"
#include "support/test_images.h"
#include "support/vsp_reference.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

// The greedy encoders of the speed set: their streams decode to the pictures they were
// given, and at each position they take the code that covers the most, ties to the
// shorter code.

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Size {
  int width, height;
};
constexpr Size sizes[] = {{1, 1}, {2, 5}, {3, 3}, {17, 9}, {64, 6}, {640, 4}};

TEST(GreedyEncoders, StreamsDecodeToTheirPictures) {
  std::uint32_t seed = 11;
  for (const Size size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    const auto w = static_cast<std::size_t>(size.width);
    const auto h = static_cast<std::size_t>(size.height);

    const Bytes pixels8 = testkit::structuredImage8(size.width, size.height, seed);
    const std::size_t stride8 = static_cast<std::size_t>(rowStride(w));
    Bytes work8((h + 1) * stride8);
    ASSERT_TRUE(decodeRuns8(testkit::greedyRuns8(pixels8, size.width, size.height), size.width,
                            size.height, stride8, work8));
    for (std::size_t y = 0; y < h; ++y)
      ASSERT_EQ(Bytes(work8.begin() + static_cast<std::ptrdiff_t>(y * stride8),
                      work8.begin() + static_cast<std::ptrdiff_t>(y * stride8 + w)),
                Bytes(pixels8.begin() + static_cast<std::ptrdiff_t>(y * w),
                      pixels8.begin() + static_cast<std::ptrdiff_t>((y + 1) * w)));

    const std::vector<std::uint16_t> pixels16 =
        testkit::structuredImage16(size.width, size.height, seed);
    const std::size_t stride16 = static_cast<std::size_t>(rowStride(2 * w));
    Bytes work16((h + 1) * stride16);
    ASSERT_TRUE(decodePms16(testkit::greedyPms16(pixels16, size.width, size.height), size.width,
                            size.height, stride16, work16));
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        ASSERT_EQ(work16[y * stride16 + 2 * x] | work16[y * stride16 + 2 * x + 1] << 8,
                  pixels16[y * w + x]);

    // Planes of a few values, so that fills, pairs and both kinds of copy turn up.
    Bytes planes = testkit::randomBytes(4 * w * h, seed++);
    for (std::size_t i = 0; i < planes.size(); ++i) {
      if (i % 5 != 0) planes[i] = static_cast<std::uint8_t>(planes[i] % 3 * 0x55);
      if (i >= w * h && i % 3 == 0) planes[i] = static_cast<std::uint8_t>(~planes[i - w * h]);
    }
    Bytes decoded(4 * (h + 1) * w);
    ASSERT_TRUE(decodeVspPlanes(testkit::greedyVspPlanes(planes, size.width, size.height),
                                size.width, size.height, decoded));
    ASSERT_EQ(Bytes(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(planes.size())),
              planes);
  }
}

// Hand-made rows where the rule decides: the longest coverage wins, and a tie goes to the
// code of fewer bytes.
TEST(GreedyEncoders, TakeTheLongestCoverageAndTheShorterCodeOnATie) {
  // Eight bytes 07: a fill of 8 (FD) beats a pair run of 8 (FC 4 bytes) on the tie.
  EXPECT_EQ(testkit::greedyRuns8(Bytes(8, 0x07), 8, 1), (Bytes{0xFD, 0x04, 0x07}));
  // 01 02 repeated: pairs (6 bytes) beat the single literal.
  EXPECT_EQ(testkit::greedyRuns8(Bytes{1, 2, 1, 2, 1, 2}, 6, 1), (Bytes{0xFC, 0x00, 0x01, 0x02}));
  // A second row equal to the first: one copy from the row above.
  EXPECT_EQ(testkit::greedyRuns8(Bytes{5, 6, 7, 5, 6, 7}, 3, 2),
            (Bytes{0x05, 0x06, 0x07, 0xFF, 0x00}));
  // 16-bit: a pixel equal to the one above and to the right is one FA byte, not a literal.
  const std::vector<std::uint16_t> diagonal{0x1111, 0x2222, 0x2222, 0x3333};
  EXPECT_EQ(testkit::greedyPms16(diagonal, 2, 2),
            (Bytes{0x11, 0x11, 0x22, 0x22, 0xFA, 0x33, 0x33}));
  // Pixels that share their top bits (here all but the low bits of each component) make
  // one packed run.
  const std::vector<std::uint16_t> shade{0x0000, 0x0821, 0x1042, 0x1863};
  testkit::CodeCoverage coverage{};
  const Bytes packed = testkit::greedyPms16(shade, 4, 1, &coverage);
  EXPECT_EQ(packed[0], 0xF9);
  EXPECT_EQ(packed[1], 3);
  EXPECT_EQ(coverage[0xF9], 8u);
}

} // namespace
} // namespace quorvex
