// Micro-benchmarks of the three stream decoders and the 16-colour plane merge, each on a
// 640 x 480 image of four kinds of content (bench_images.h), beside memset and memcpy of
// the same output size: the fastest a fill or a copy of that many bytes can go here.
//
// Every figure is in bytes of output a second. Each decoder's output is checked once
// against the picture it came from before it is timed. bench/micro_summary.py sets each
// figure beside memset and memcpy of its output size.

#include "bench_images.h"
#include "formats/pms16.h"
#include "formats/runs8.h"
#include "formats/vsp.h"
#include "formats/vsp_planes.h"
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
  const std::vector<std::uint8_t> pixels = contentPixels8(content, width, height, 256, seed);
  const std::vector<std::uint8_t> stream = testkit::encodeRuns8(pixels, width, height);
  const std::size_t stride = (width + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> work((heightRows + 1) * stride);
  if (!decodeRuns8(stream, width, height, stride, work)) {
    state.SkipWithError("the stream did not decode");
    return;
  }
  for (std::size_t y = 0; y < heightRows; ++y) {
    if (std::memcmp(work.data() + y * stride, pixels.data() + y * widthBytes, widthBytes) != 0) {
      state.SkipWithError("the decoded picture differs from the encoded one");
      return;
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeRuns8(stream, width, height, stride, work));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, pixelCount);
  reportStream(state, stream.size(), pixelCount);
}

void benchPms16(benchmark::State& state, Content content) {
  const std::vector<std::uint16_t> pixels = contentPixels16(content, width, height, seed);
  const std::vector<std::uint8_t> stream = testkit::encodePms16(pixels, width, height);
  const std::size_t stride = (2 * width + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> work((heightRows + 1) * stride);
  if (!decodePms16(stream, width, height, stride, work)) {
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
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodePms16(stream, width, height, stride, work));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, 2 * pixelCount);
  reportStream(state, stream.size(), 2 * pixelCount);
}

void benchVspPlanes(benchmark::State& state, Content content) {
  const std::vector<std::uint8_t> planes = contentPlanes(content, columns, height, seed);
  const std::vector<std::uint8_t> stream = testkit::encodeVspPlanes(planes, columns, height);
  std::vector<std::uint8_t> work((heightRows + 1) * columnCount * 4);
  if (!decodeVspPlanes(stream, columns, height, work) ||
      std::memcmp(work.data(), planes.data(), planes.size()) != 0) {
    state.SkipWithError("the stream did not decode to its planes");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeVspPlanes(stream, columns, height, work));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, planes.size());
  reportStream(state, stream.size(), planes.size());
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
  const std::vector<std::uint8_t> planes = contentPlanes(content, columns, height, seed);
  const std::vector<std::uint8_t> pixels = pixelsOfPlanes(planes, columns, height);
  const std::vector<std::uint8_t> stream = testkit::encodeVspPlanes(planes, columns, height);
  const std::size_t rowBytes = 4 * columnCount;
  std::vector<std::uint8_t> out(heightRows * rowBytes);
  if (!decodeVsp16Pixels(stream, columns, height, out)) {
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
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeVsp16Pixels(stream, columns, height, out));
    benchmark::ClobberMemory();
  }
  setOutputBytes(state, out.size());
  reportStream(state, stream.size(), out.size());
}

void registerAll() {
  for (const std::size_t size : {pixelCount / 2, pixelCount, 2 * pixelCount}) {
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
