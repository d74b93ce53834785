#pragma once

// What the harnesses share: taking fields from the fuzz input, buffers with canary bytes
// around them, and the way a broken invariant ends the run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

namespace quorvex::fuzz {

// A broken invariant: libFuzzer (or the corpus replay) sees the abort as a crash and keeps
// the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// The converters and the walker print to standard output; during fuzzing that costs time
// and says nothing. QUORVEX_FUZZ_VERBOSE keeps it, for looking at one input.
inline void silenceConsole() {
  if (std::getenv("QUORVEX_FUZZ_VERBOSE") == nullptr) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence stdout");
  }
}

// Takes fields off the front of the input; past its end every field reads 0.
struct InputReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;

  std::uint8_t take8() { return position < bytes.size() ? bytes[position++] : 0; }
  std::uint16_t take16() {
    const std::uint8_t low = take8();
    return static_cast<std::uint16_t>(low | take8() << 8);
  }
  std::span<const std::uint8_t> rest() const {
    return position < bytes.size() ? bytes.subspan(position) : std::span<const std::uint8_t>{};
  }
};

// A zeroed block of `size` bytes with canary bytes before and after it, so that a write
// outside the span that a decoder is given shows up even where it lands inside the heap
// block (and so escapes AddressSanitizer).
struct GuardedBuffer {
  static constexpr std::size_t guardSize = 64;
  static constexpr std::uint8_t canary = 0xA5;
  std::vector<std::uint8_t> block;
  std::size_t size = 0;

  explicit GuardedBuffer(std::size_t bytes)
      : block(checkedSize(bytes) + 2 * guardSize, canary), size(bytes) {
    std::fill(block.begin() + guardSize,
              block.begin() + static_cast<std::ptrdiff_t>(guardSize + size), std::uint8_t{0});
  }
  // No block may pass half the address space: a 32-bit build would wrap the guards' sum.
  static std::size_t checkedSize(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 2) {
      std::abort();
    }
    return bytes;
  }
  std::span<std::uint8_t> inside() {
    return std::span<std::uint8_t>(block).subspan(guardSize, size);
  }
  std::span<const std::uint8_t> inside() const {
    return std::span<const std::uint8_t>(block).subspan(guardSize, size);
  }
  bool guardsIntact() const {
    for (std::size_t i = 0; i < guardSize; ++i) {
      if (block[i] != canary || block[guardSize + size + i] != canary) return false;
    }
    return true;
  }
};

} // namespace quorvex::fuzz
