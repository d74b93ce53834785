// Micro-benchmarks of the three stream decoders and the 16-colour plane merge, each on a
// 640 x 480 image of four kinds of content (bench_images.h), beside memset and memcpy of
// the same output size: the fastest a fill or a copy of that many bytes can go here.
// Then the game-like pictures (game_pictures.h) compressed by the greedy encoders, the
// packed-pixel code alone, the widening alone and whole conversions, each at every level
// of the pixel kernels this processor has (the plain level is the loops as they were
// before the vector forms).
//
// Every figure is in bytes of output a second. Each benchmark decodes `pictureCount`
// pictures of its kind in turn, one an iteration, made from as many seeds: a decoder that
// met one stream again and again would have its branches learnt by the processor's
// predictors, code by code, and run two to three times as fast as it does on pictures it
// has not seen, as every picture of a real run is. Each decoder's output is checked once
// against the picture it came from before it is timed. bench/micro_summary.py sets each
// figure beside memset and memcpy of its output size.

#include "bench_images.h"
#include "formats/pixel_kernels.h"
#include "formats/pms.h"
#include "formats/pms16.h"
#include "formats/runs8.h"
#include "formats/vsp.h"
#include "formats/vsp_planes.h"
#include "game_pictures.h"
#include "support/greedy_encoders.h"
#include "support/pms_encoder.h"
#include "support/vsp_encoder.h"
#include "support/vsp_reference.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorvex::bench {
namespace {

constexpr std::int32_t width = 640;
constexpr std::int32_t height = 480;
constexpr std::int32_t columns = width / 8;
constexpr std::size_t widthBytes = width;
constexpr std::size_t heightRows = height;
constexpr std::size_t pixelCount = widthBytes * heightRows;
constexpr std::size_t columnCount = columns;
constexpr std::uint64_t seed = 0x5EED;
constexpr std::size_t pictureCount = 8;

// The seed of the `k`th picture of a benchmark's turn.
constexpr std::uint64_t seedOf(std::size_t k) { return seed + k; }

// Gives the next of `items` at each call, round and round.
template <typename T> struct Turns {
  const std::vector<T>& items;
  std::size_t next = 0;
  const T& operator()() {
    const T& item = items[next];
    next = next + 1 == items.size() ? 0 : next + 1;
    return item;
  }
};
constexpr Content contents[] = {Content::RunHeavy, Content::CopyHeavy, Content::LiteralHeavy,
                                Content::Picture};

void setOutputBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

void reportStream(benchmark::State& state, std::size_t streamBytes, std::size_t outputBytes) {
  state.counters["stream_bytes"] = static_cast<double>(streamBytes);
  state.counters["output_bytes"] = static_cast<double>(outputBytes);
}

// The machine's limits for an output of `size` bytes. The buffers sit at fixed places in
// one block of whole pages, not wherever the allocator puts two vectors: glibc copies these
// sizes with rep movsb, which on this machine's cores runs at a tenth of its speed when the
// destination lies 1 to 15 bytes past the source modulo 4096, and somewhat slower at 16
// (two vectors from the heap one after the other are 16 bytes apart modulo 4096 when the
// size is a multiple of 4096, as 307,200 and 614,400 are; whether they come from the heap
// or from mmap depends on what earlier benchmarks freed). Here both are 64-byte aligned and
// the destination is half a page past the source modulo 4096, so the copy measures the
// caches, not the allocator. The non-temporal path is not reached at these sizes: glibc
// takes it only above glibc.cpu.x86_non_temporal_threshold (ld.so --list-diagnostics shows
// it and, on AMD cores, the 1 MiB x86_rep_movsb_stop_threshold below which rep movsb is
// used whatever the threshold).
struct PageBlock {
  static constexpr std::size_t page = 4096;
  std::vector<std::uint8_t> storage;
  std::uint8_t* start; // page-aligned

  explicit PageBlock(std::size_t size) : storage(size + page) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(storage.data());
    start = storage.data() + (page - address % page) % page;
  }
};

constexpr std::size_t wholePages(std::size_t size) {
  return (size + PageBlock::page - 1) / PageBlock::page * PageBlock::page;
}

void benchMemset(benchmark::State& state, std::size_t size) {
  PageBlock block(size);
  std::uint8_t* out = block.start;
  std::memset(out, 1, size);
  int value = 0;
  for (auto _ : state) {
    std::memset(out, value, size);
    value = (value + 1) & 0x7F;
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, size);
}

void benchMemcpy(benchmark::State& state, std::size_t size) {
  const std::size_t destinationAt = wholePages(size) + PageBlock::page / 2;
  PageBlock block(destinationAt + size);
  const std::uint8_t* from = block.start;
  std::uint8_t* out = block.start + destinationAt;
  std::memset(block.start, 1, destinationAt + size);
  for (auto _ : state) {
    std::memcpy(out, from, size);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, size);
}

// The least work the plane decoder's output layout allows: one byte store a row, going
// down each strip of each plane, column by column, as the stream does.
void benchStripStores(benchmark::State& state) {
  const std::size_t planeSize = pixelCount / 8;
  std::vector<std::uint8_t> work((heightRows + 1) * columnCount * 4);
  std::uint8_t value = 0;
  for (auto _ : state) {
    for (std::size_t m = 0; m < columnCount; ++m) {
      for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t* out = work.data() + k * planeSize + m;
        for (std::size_t y = 0; y < heightRows; ++y, out += columnCount)
          *out = value;
      }
    }
    ++value;
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, 4 * planeSize);
}

// The 8-bit stream: WorkBuffer rows of rowStride(width) bytes, one row to spare.
void benchRuns8(benchmark::State& state, Content content) {
  const std::size_t stride = (width + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> work((heightRows + 1) * stride);
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::size_t k = 0; k < pictureCount; ++k) {
    const std::vector<std::uint8_t> pixels = contentPixels8(content, width, height, 256, seedOf(k));
    streams.push_back(testkit::encodeRuns8(pixels, width, height));
    if (!decodeRuns8(streams.back(), width, height, stride, work)) {
      state.SkipWithError("the stream did not decode");
      return;
    }
    for (std::size_t y = 0; y < heightRows; ++y) {
      if (std::memcmp(work.data() + y * stride, pixels.data() + y * widthBytes, widthBytes) != 0) {
        state.SkipWithError("the decoded picture differs from the encoded one");
        return;
      }
    }
  }
  Turns<std::vector<std::uint8_t>> stream{streams};
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeRuns8(stream(), width, height, stride, work));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, pixelCount);
  reportStream(state, streams[0].size(), pixelCount);
}

void benchPms16(benchmark::State& state, Content content) {
  const std::size_t stride = (2 * width + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> work((heightRows + 1) * stride);
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::size_t k = 0; k < pictureCount; ++k) {
    const std::vector<std::uint16_t> pixels = contentPixels16(content, width, height, seedOf(k));
    streams.push_back(testkit::encodePms16(pixels, width, height));
    if (!decodePms16(streams.back(), width, height, stride, work)) {
      state.SkipWithError("the stream did not decode");
      return;
    }
    for (std::size_t y = 0; y < heightRows; ++y) {
      for (std::size_t x = 0; x < widthBytes; ++x) {
        const std::uint8_t* p = work.data() + y * stride + 2 * x;
        if ((p[0] | p[1] << 8) != pixels[y * widthBytes + x]) {
          state.SkipWithError("the decoded picture differs from the encoded one");
          return;
        }
      }
    }
  }
  Turns<std::vector<std::uint8_t>> stream{streams};
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodePms16(stream(), width, height, stride, work));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, 2 * pixelCount);
  reportStream(state, streams[0].size(), 2 * pixelCount);
}

void benchVspPlanes(benchmark::State& state, Content content) {
  std::vector<std::uint8_t> work((heightRows + 1) * columnCount * 4);
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::size_t k = 0; k < pictureCount; ++k) {
    const std::vector<std::uint8_t> planes = contentPlanes(content, columns, height, seedOf(k));
    streams.push_back(testkit::encodeVspPlanes(planes, columns, height));
    if (!decodeVspPlanes(streams.back(), columns, height, work) ||
        std::memcmp(work.data(), planes.data(), planes.size()) != 0) {
      state.SkipWithError("the stream did not decode to its planes");
      return;
    }
  }
  Turns<std::vector<std::uint8_t>> stream{streams};
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeVspPlanes(stream(), columns, height, work));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, 4 * columnCount * heightRows);
  reportStream(state, streams[0].size(), 4 * columnCount * heightRows);
}

// The merge of four planes into packed 4-bit rows, 4 bytes a byte column.
void benchPlaneMerge(benchmark::State& state, Content content) {
  const std::vector<std::uint8_t> planes = contentPlanes(content, columns, height, seed);
  const std::vector<std::uint8_t> pixels = pixelsOfPlanes(planes, columns, height);
  const std::size_t rowBytes = 4 * columnCount;
  std::vector<std::uint8_t> out(heightRows * rowBytes);
  const std::span<const std::uint8_t> all(planes);
  const std::size_t planeSize = pixelCount / 8;
  const auto merge = [&] {
    for (std::size_t y = 0; y < heightRows; ++y) {
      const std::size_t at = y * columnCount;
      mergeVspRow({all.subspan(at, columnCount), all.subspan(planeSize + at, columnCount),
                   all.subspan(2 * planeSize + at, columnCount),
                   all.subspan(3 * planeSize + at, columnCount)},
                  std::span<std::uint8_t>(out).subspan(y * rowBytes, rowBytes));
    }
  };
  merge();
  for (std::size_t i = 0; i < pixelCount; ++i) {
    const std::uint8_t packed = out[i / 2];
    if ((i % 2 == 0 ? packed >> 4 : packed & 0x0F) != pixels[i]) {
      state.SkipWithError("the merged row differs from the planes");
      return;
    }
  }
  for (auto _ : state) {
    merge();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, out.size());
}

// The stream straight into a 4-bit BMP's pixel area, rows bottom-up: decode and merge in
// one, the work of decodeVspPlanes and mergePlanes together.
void benchVsp16Pixels(benchmark::State& state, Content content) {
  const std::size_t rowBytes = 4 * columnCount;
  std::vector<std::uint8_t> holder;
  const std::span<std::uint8_t> out = pixelArea(holder, heightRows * rowBytes);
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::size_t k = 0; k < pictureCount; ++k) {
    const std::vector<std::uint8_t> planes = contentPlanes(content, columns, height, seedOf(k));
    const std::vector<std::uint8_t> pixels = pixelsOfPlanes(planes, columns, height);
    streams.push_back(testkit::encodeVspPlanes(planes, columns, height));
    if (!decodeVsp16Pixels(streams.back(), columns, height, out)) {
      state.SkipWithError("the stream did not decode");
      return;
    }
    for (std::size_t i = 0; i < pixelCount; ++i) {
      const std::size_t y = i / widthBytes;
      const std::uint8_t packed = out[(heightRows - 1 - y) * rowBytes + (i % widthBytes) / 2];
      if ((i % 2 == 0 ? packed >> 4 : packed & 0x0F) != pixels[i]) {
        state.SkipWithError("the decoded pixels differ from the planes");
        return;
      }
    }
  }
  Turns<std::vector<std::uint8_t>> stream{streams};
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeVsp16Pixels(stream(), columns, height, out));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, out.size());
  reportStream(state, streams[0].size(), out.size());
}

// Runs `body` with the pixel kernels of `level`, the best ones again afterwards.
template <typename Body> void atLevel(KernelLevel level, Body body) {
  useKernelLevel(level);
  body();
  useKernelLevel(bestKernelLevel());
}

// The shares of the output that the main codes wrote, as counters.
void reportCoverage(benchmark::State& state, const testkit::CodeCoverage& coverage,
                    std::initializer_list<std::pair<const char*, std::uint8_t>> codes) {
  std::uint64_t total = 0;
  for (const std::uint64_t bytes : coverage)
    total += bytes;
  for (const auto& [name, code] : codes)
    state.counters[name] = static_cast<double>(coverage[code]) / static_cast<double>(total);
}

enum class GamePicture { Photo16, Art8, Background8, Screen16 };

const char* gameName(GamePicture picture) {
  switch (picture) {
  case GamePicture::Photo16: return "photo16";
  case GamePicture::Art8: return "art8";
  case GamePicture::Background8: return "background8";
  case GamePicture::Screen16: return "screen16";
  }
  return "";
}

std::vector<std::uint8_t> gamePixels8(GamePicture picture, std::uint64_t pictureSeed) {
  return picture == GamePicture::Art8 ? art8(width, height, pictureSeed)
                                      : background8(width, height, pictureSeed);
}

// A game-like picture through its decoder, straight from the greedy encoder's stream.
void benchGameStream(benchmark::State& state, GamePicture picture, KernelLevel level) {
  testkit::CodeCoverage coverage{};
  std::vector<std::vector<std::uint8_t>> streams;
  if (picture == GamePicture::Photo16) {
    const std::size_t stride = 2 * widthBytes;
    std::vector<std::uint8_t> work((heightRows + 1) * stride);
    atLevel(level, [&] {
      for (std::size_t k = 0; k < pictureCount; ++k) {
        const std::vector<std::uint16_t> pixels = photo16(width, height, seedOf(k));
        streams.push_back(testkit::greedyPms16(pixels, width, height, &coverage));
        if (!decodePms16(streams.back(), width, height, stride, work)) {
          state.SkipWithError("no picture");
          return;
        }
        for (std::size_t i = 0; i < pixelCount; ++i) {
          if ((work[2 * i] | work[2 * i + 1] << 8) != pixels[i]) {
            state.SkipWithError("the decoded picture differs from the encoded one");
            return;
          }
        }
      }
      Turns<std::vector<std::uint8_t>> stream{streams};
      for (auto _ : state) {
        benchmark::DoNotOptimize(decodePms16(stream(), width, height, stride, work));
        benchmark::ClobberMemory();
      }
    });
    setOutputBytes(state, 2 * pixelCount);
    reportStream(state, streams[0].size(), 2 * pixelCount);
    reportCoverage(state, coverage,
                   {{"F9", 0xF9}, {"FF", 0xFF}, {"FE", 0xFE}, {"FD", 0xFD}, {"lit", 0x00}});
    return;
  }
  if (picture == GamePicture::Screen16) {
    std::vector<std::uint8_t> holder;
    const std::span<std::uint8_t> out = pixelArea(holder, heightRows * 4 * columnCount);
    atLevel(level, [&] {
      for (std::size_t k = 0; k < pictureCount; ++k) {
        const std::vector<std::uint8_t> pixels = screen16(width, height, seedOf(k));
        streams.push_back(testkit::greedyVspPlanes(planesOfPixels(pixels, columns, height), columns,
                                                   height, &coverage));
        if (!decodeVsp16Pixels(streams.back(), columns, height, out)) {
          state.SkipWithError("no picture");
          return;
        }
        for (std::size_t i = 0; i < pixelCount; ++i) {
          const std::size_t y = i / widthBytes;
          const std::uint8_t packed =
              out[(heightRows - 1 - y) * 4 * columnCount + (i % widthBytes) / 2];
          if ((i % 2 == 0 ? packed >> 4 : packed & 0x0F) != pixels[i]) {
            state.SkipWithError("the decoded pixels differ from the picture");
            return;
          }
        }
      }
      Turns<std::vector<std::uint8_t>> stream{streams};
      for (auto _ : state) {
        benchmark::DoNotOptimize(decodeVsp16Pixels(stream(), columns, height, out));
        benchmark::ClobberMemory();
      }
    });
    setOutputBytes(state, out.size());
    reportStream(state, streams[0].size(), out.size());
    reportCoverage(
        state, coverage,
        {{"column", 0x00}, {"fill", 0x01}, {"pairs", 0x02}, {"plane", 0x03}, {"lit", 0x08}});
    return;
  }
  std::vector<std::uint8_t> work((heightRows + 1) * widthBytes);
  atLevel(level, [&] {
    for (std::size_t k = 0; k < pictureCount; ++k) {
      const std::vector<std::uint8_t> pixels = gamePixels8(picture, seedOf(k));
      streams.push_back(testkit::greedyRuns8(pixels, width, height, &coverage));
      if (!decodeRuns8(streams.back(), width, height, widthBytes, work) ||
          std::memcmp(work.data(), pixels.data(), pixelCount) != 0) {
        state.SkipWithError("the decoded picture differs from the encoded one");
        return;
      }
    }
    Turns<std::vector<std::uint8_t>> stream{streams};
    for (auto _ : state) {
      benchmark::DoNotOptimize(decodeRuns8(stream(), width, height, widthBytes, work));
      benchmark::ClobberMemory();
    }
  });
  setOutputBytes(state, pixelCount);
  reportStream(state, streams[0].size(), pixelCount);
  reportCoverage(state, coverage,
                 {{"FF", 0xFF}, {"FE", 0xFE}, {"FD", 0xFD}, {"FC", 0xFC}, {"lit", 0x00}});
}

// A game-like picture's file, as the archive holds it, and its BMP's pixel bytes.
std::vector<std::uint8_t> gameFileOf(GamePicture picture, std::uint64_t pictureSeed) {
  switch (picture) {
  case GamePicture::Photo16:
    return testkit::assemblePmsFile(
        16, width, height,
        testkit::greedyPms16(photo16(width, height, pictureSeed), width, height));
  case GamePicture::Art8:
    return testkit::assemblePmsFile(
        8, width, height, testkit::greedyRuns8(gamePixels8(picture, pictureSeed), width, height),
        rampPalette(pictureSeed));
  case GamePicture::Background8:
    return vsp256FileOf(testkit::greedyRuns8(gamePixels8(picture, pictureSeed), width, height),
                        width, height, rampPalette(pictureSeed));
  case GamePicture::Screen16: {
    const std::vector<std::uint8_t> planes =
        planesOfPixels(screen16(width, height, pictureSeed), columns, height);
    std::vector<std::uint8_t> levels(48);
    for (std::size_t i = 0; i < levels.size(); ++i)
      levels[i] = static_cast<std::uint8_t>(i % 16);
    return vsp16FileOf(testkit::greedyVspPlanes(planes, columns, height), columns, height, levels);
  }
  }
  return {};
}

// A whole conversion: the file's stream decoded and the BMP rows placed (widened, for the
// 16-bit photograph), as a worker does it, without the writing. Bytes are the BMP's pixels.
void benchGameConversion(benchmark::State& state, GamePicture picture, KernelLevel level) {
  const std::size_t pixelBytes = picture == GamePicture::Photo16    ? 3 * pixelCount
                                 : picture == GamePicture::Screen16 ? pixelCount / 2
                                                                    : pixelCount;
  const bool pms = picture == GamePicture::Photo16 || picture == GamePicture::Art8;
  std::vector<std::vector<std::uint8_t>> files;
  for (std::size_t k = 0; k < pictureCount; ++k)
    files.push_back(gameFileOf(picture, seedOf(k)));
  ImageBlocks blocks;
  atLevel(level, [&] {
    for (const std::vector<std::uint8_t>& file : files) {
      const Conversion c = pms ? convertPms(file, true, blocks) : convertVsp(file, blocks);
      if (!c.image) {
        state.SkipWithError("the file did not convert");
        return;
      }
    }
    Turns<std::vector<std::uint8_t>> file{files};
    for (auto _ : state) {
      const std::vector<std::uint8_t>& next = file();
      const Conversion c = pms ? convertPms(next, true, blocks) : convertVsp(next, blocks);
      benchmark::DoNotOptimize(c.image->bytes.data());
      benchmark::ClobberMemory();
    }
  });
  setOutputBytes(state, pixelBytes);
  state.counters["output_bytes"] = static_cast<double>(pixelBytes);
}

// The packed-pixel code alone: a 16-bit stream of nothing but F9 runs of 4 to 64 pixels,
// own bytes at random, through decodePms16.
void benchPackedStream(benchmark::State& state, KernelLevel level) {
  std::vector<std::vector<std::uint8_t>> streams(pictureCount);
  for (std::size_t k = 0; k < pictureCount; ++k) {
    Random random{seedOf(k)};
    std::vector<std::uint8_t>& stream = streams[k];
    for (std::size_t y = 0; y < heightRows; ++y) {
      for (std::size_t x = 0; x < widthBytes;) {
        const std::size_t run = std::min<std::size_t>(widthBytes - x, 4 + random.below(61));
        stream.insert(stream.end(), {0xF9, static_cast<std::uint8_t>(run - 1),
                                     static_cast<std::uint8_t>(random.next())});
        for (std::size_t i = 0; i < run; ++i)
          stream.push_back(static_cast<std::uint8_t>(random.next()));
        x += run;
      }
    }
  }
  const std::size_t stride = 2 * widthBytes;
  std::vector<std::uint8_t> work((heightRows + 1) * stride);
  atLevel(level, [&] {
    for (const std::vector<std::uint8_t>& stream : streams) {
      if (!decodePms16(stream, width, height, stride, work)) {
        state.SkipWithError("no picture");
        return;
      }
    }
    Turns<std::vector<std::uint8_t>> stream{streams};
    for (auto _ : state) {
      benchmark::DoNotOptimize(decodePms16(stream(), width, height, stride, work));
      benchmark::ClobberMemory();
    }
  });
  setOutputBytes(state, 2 * pixelCount);
  reportStream(state, streams[0].size(), 2 * pixelCount);
}

// The widening alone: 640 x 480 RGB565 pixels into the rows of a 24-bit BMP.
void benchWidening(benchmark::State& state, KernelLevel level) {
  const std::vector<std::uint16_t> pixels = photo16(width, height, seed);
  std::vector<std::uint8_t> work(2 * pixelCount);
  std::memcpy(work.data(), pixels.data(), work.size()); // little-endian, as the stream's
  std::vector<std::uint8_t> rows(3 * pixelCount);
  atLevel(level, [&] {
    const Widen565 widen = pixelKernels().widen565;
    for (auto _ : state) {
      for (std::size_t y = 0; y < heightRows; ++y)
        widen(work.data() + 2 * widthBytes * y, widthBytes,
              rows.data() + 3 * widthBytes * (heightRows - 1 - y));
      benchmark::DoNotOptimize(rows.data());
      benchmark::ClobberMemory();
    }
  });
  setOutputBytes(state, rows.size());
  state.counters["output_bytes"] = static_cast<double>(rows.size());
}

void registerAll() {
  for (const std::size_t size : {pixelCount / 2, pixelCount, 2 * pixelCount, 3 * pixelCount}) {
    benchmark::RegisterBenchmark(("memset/" + std::to_string(size)).c_str(), benchMemset, size);
    benchmark::RegisterBenchmark(("memcpy/" + std::to_string(size)).c_str(), benchMemcpy, size);
  }
  benchmark::RegisterBenchmark("stripStores/153600", benchStripStores);
  for (const Content content : contents) {
    const std::string name = contentName(content);
    benchmark::RegisterBenchmark(("decodeRuns8/" + name).c_str(), benchRuns8, content);
    benchmark::RegisterBenchmark(("decodePms16/" + name).c_str(), benchPms16, content);
    benchmark::RegisterBenchmark(("decodeVspPlanes/" + name).c_str(), benchVspPlanes, content);
    benchmark::RegisterBenchmark(("mergePlanes/" + name).c_str(), benchPlaneMerge, content);
    benchmark::RegisterBenchmark(("decodeVsp16Pixels/" + name).c_str(), benchVsp16Pixels, content);
  }
  std::vector<KernelLevel> levels{KernelLevel::Plain};
  for (const KernelLevel level : {KernelLevel::Sse2, KernelLevel::Ssse3, KernelLevel::Avx2}) {
    if (static_cast<int>(level) <= static_cast<int>(bestKernelLevel())) levels.push_back(level);
  }
  for (const KernelLevel level : levels) {
    const std::string at = std::string("/") + kernelLevelName(level);
    for (const GamePicture picture : {GamePicture::Photo16, GamePicture::Art8,
                                      GamePicture::Background8, GamePicture::Screen16}) {
      const std::string decoder = picture == GamePicture::Photo16    ? "decodePms16/"
                                  : picture == GamePicture::Screen16 ? "decodeVsp16Pixels/"
                                                                     : "decodeRuns8/";
      benchmark::RegisterBenchmark((decoder + gameName(picture) + at).c_str(), benchGameStream,
                                   picture, level);
      benchmark::RegisterBenchmark((std::string("convert/") + gameName(picture) + at).c_str(),
                                   benchGameConversion, picture, level);
    }
    benchmark::RegisterBenchmark(("decodePms16/packed" + at).c_str(), benchPackedStream, level);
    benchmark::RegisterBenchmark(("widen565" + at).c_str(), benchWidening, level);
  }
}

} // namespace
} // namespace quorvex::bench

int main(int argc, char** argv) {
  quorvex::bench::registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
