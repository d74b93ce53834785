// Decodes the micro-benchmarks' 640 x 480 8-bit streams of one kind (the four kinds of content,
// or the game-like pictures through the greedy encoder), eight pictures in turn, a given
// number of times and nothing else, for counting its instructions with callgrind or timing it
// pinned (the count of 0 rounds is the set-up's, to take away).
//
//   quorvex_runs8_rounds runs|copies|literals|picture|art8|background8 ROUNDS [LEVEL]
//
// LEVEL is the kernel level's number (0 plain, 1 SSE2, 2 SSSE3, 3 AVX2; the best there is
// when left out). Prints a sum of the output bytes, so that no round can be left out.

#include "bench_images.h"
#include "formats/pixel_kernels.h"
#include "formats/runs8.h"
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
    std::fprintf(stderr,
                 "usage: quorvex_runs8_rounds runs|copies|literals|picture|art8|background8 "
                 "ROUNDS [LEVEL]\n");
    return 2;
  }
  constexpr std::int32_t width = 640, height = 480;
  const std::string name = argv[1];
  const long rounds = std::atol(argv[2]);
  if (argc > 3 && !useKernelLevel(static_cast<KernelLevel>(std::atoi(argv[3])))) {
    std::fprintf(stderr, "quorvex_runs8_rounds: no such kernel level here\n");
    return 2;
  }
  // Eight pictures in turn, as the micro-benchmarks take them: one stream met again and
  // again would have its branches learnt by the predictors.
  const bool game = name == "art8" || name == "background8";
  const std::optional<bench::Content> kind = bench::contentNamed(name);
  if (!game && !kind) {
    std::fprintf(stderr, "quorvex_runs8_rounds: no stream named %s\n", argv[1]);
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::uint64_t seed = 0x5EED; seed < 0x5EED + 8; ++seed) {
    streams.push_back(
        game ? testkit::greedyRuns8(name == "art8" ? bench::art8(width, height, seed)
                                                   : bench::background8(width, height, seed),
                                    width, height)
             : testkit::encodeRuns8(bench::contentPixels8(*kind, width, height, 256, seed), width,
                                    height));
  }
  const std::size_t stride = (width + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> work((static_cast<std::size_t>(height) + 1) * stride);
  unsigned long sum = 0;
  for (long i = 0; i < rounds; ++i) {
    if (!decodeRuns8(streams[static_cast<std::size_t>(i) % streams.size()], width, height, stride,
                     work))
      return 1;
    sum += work[static_cast<std::size_t>(i) % work.size()];
  }
  std::printf("%lu\n", sum);
  return 0;
}
