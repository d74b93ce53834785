// Decodes one of the micro-benchmarks' 640 x 480 16-colour streams a given number of times
// and nothing else, for counting its cycles with `perf stat -e cycles:u` (the count of 0
// rounds is the set-up's, to take away): on a shared machine the cycle count moves less with
// the other programs' load than a time does.
//
//   quorvex_vsp16_rounds runs|copies|literals|picture|screen16 ROUNDS [LEVEL]
//
// LEVEL is the kernel level's number (0 plain, 1 SSE2, 2 SSSE3, 3 AVX2; the best there is
// when left out). Prints a sum of the decoded bytes, so that no round can be left out.

#include "bench_images.h"
#include "formats/pixel_kernels.h"
#include "formats/vsp_planes.h"
#include "game_pictures.h"
#include "support/greedy_encoders.h"
#include "support/vsp_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace quorvex;
  if (argc < 3) {
    std::fprintf(stderr, "usage: quorvex_vsp16_rounds runs|copies|literals|picture|screen16 "
                         "ROUNDS [LEVEL]\n");
    return 2;
  }
  constexpr std::int32_t columns = 80, height = 480;
  const std::string content = argv[1];
  const long rounds = std::atol(argv[2]);
  if (argc > 3 && !useKernelLevel(static_cast<KernelLevel>(std::atoi(argv[3])))) {
    std::fprintf(stderr, "quorvex_vsp16_rounds: no such kernel level here\n");
    return 2;
  }
  // Eight pictures in turn, as the micro-benchmarks take them: one stream met again and
  // again would have its branches learnt by the predictors.
  std::vector<std::vector<std::uint8_t>> streams;
  const std::optional<bench::Content> kind = bench::contentNamed(content);
  if (content != "screen16" && !kind) {
    std::fprintf(stderr, "quorvex_vsp16_rounds: no stream named %s\n", content.c_str());
    return 2;
  }
  for (std::uint64_t seed = 0x5EED; seed < 0x5EED + 8; ++seed) {
    if (content == "screen16") {
      const auto planes =
          bench::planesOfPixels(bench::screen16(8 * columns, height, seed), columns, height);
      streams.push_back(testkit::greedyVspPlanes(planes, columns, height, nullptr));
    } else {
      streams.push_back(testkit::encodeVspPlanes(bench::contentPlanes(*kind, columns, height, seed),
                                                 columns, height));
    }
  }
  std::vector<std::uint8_t> holder;
  const std::span<std::uint8_t> pixels =
      bench::pixelArea(holder, std::size_t{4} * columns * height);
  unsigned long sum = 0;
  for (long i = 0; i < rounds; ++i) {
    if (!decodeVsp16Pixels(streams[static_cast<std::size_t>(i) % streams.size()], columns, height,
                           pixels))
      return 1;
    sum += pixels[static_cast<std::size_t>(i) % pixels.size()];
  }
  std::printf("%lu\n", sum);
  return 0;
}
