// Decodes one of the micro-benchmarks' 640 x 480 16-bit streams, or converts the photograph's
// file to its 24-bit BMP image, a given number of times and nothing else, for counting its
// cycles with `perf stat -e cycles:u` (the count of 0 rounds is the set-up's, to take away):
// on a shared machine the cycle count moves less with the other programs' load than a time
// does.
//
//   quorvex_pms16_rounds photo16|convert|runs|copies|literals|picture ROUNDS [LEVEL]
//
// LEVEL is the kernel level's number (0 plain, 1 SSE2, 2 SSSE3, 3 AVX2; the best there is
// when left out). Prints a sum of the output bytes, so that no round can be left out.

#include "bench_images.h"
#include "bitmap/bmp_image.h"
#include "formats/pixel_kernels.h"
#include "formats/pms.h"
#include "formats/pms16.h"
#include "game_pictures.h"
#include "support/greedy_encoders.h"
#include "support/pms_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace quorvex;
  if (argc < 3) {
    std::fprintf(stderr, "usage: quorvex_pms16_rounds photo16|convert|runs|copies|literals|picture "
                         "ROUNDS [LEVEL]\n");
    return 2;
  }
  constexpr std::int32_t width = 640, height = 480;
  const std::string content = argv[1];
  const long rounds = std::atol(argv[2]);
  if (argc > 3 && !useKernelLevel(static_cast<KernelLevel>(std::atoi(argv[3])))) {
    std::fprintf(stderr, "quorvex_pms16_rounds: no such kernel level here\n");
    return 2;
  }
  // Eight pictures in turn, as the micro-benchmarks take them: one stream met again and
  // again would have its branches learnt by the predictors.
  const std::optional<bench::Content> kind = bench::contentNamed(content);
  const bool photograph = content == "photo16" || content == "convert";
  if (!photograph && !kind) {
    std::fprintf(stderr, "quorvex_pms16_rounds: no stream named %s\n", content.c_str());
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::uint64_t seed = 0x5EED; seed < 0x5EED + 8; ++seed) {
    streams.push_back(photograph
                          ? testkit::greedyPms16(bench::photo16(width, height, seed), width, height)
                          : testkit::encodePms16(bench::contentPixels16(*kind, width, height, seed),
                                                 width, height));
  }
  unsigned long sum = 0;
  if (content == "convert") {
    std::vector<std::vector<std::uint8_t>> files;
    for (const std::vector<std::uint8_t>& stream : streams)
      files.push_back(testkit::assemblePmsFile(16, width, height, stream));
    ImageBlocks blocks;
    for (long i = 0; i < rounds; ++i) {
      const Conversion c =
          convertPms(files[static_cast<std::size_t>(i) % files.size()], true, blocks);
      if (!c.image) return 1;
      sum += c.image->bytes[static_cast<std::size_t>(i) % c.image->bytes.size()];
    }
  } else {
    const std::size_t stride = 2 * width;
    std::vector<std::uint8_t> work((height + 1) * stride);
    for (long i = 0; i < rounds; ++i) {
      if (!decodePms16(streams[static_cast<std::size_t>(i) % streams.size()], width, height, stride,
                       work))
        return 1;
      sum += work[static_cast<std::size_t>(i) % work.size()];
    }
  }
  std::printf("%lu\n", sum);
  return 0;
}
