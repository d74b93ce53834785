#include "support/test_images.h"

#include <algorithm>
#include <cstddef>
#include <random>

namespace quorvex::testkit {
namespace {

// The kinds of stretch a row is made of.
enum class Stretch { Noise, Flat, Pair, Above, TwoAbove, AboveRight, AboveLeft, Shade };

template <typename T>
void fillStretch(std::vector<T>& image, std::size_t w, std::size_t y, std::size_t x,
                 std::size_t length, Stretch kind, std::mt19937& random, T (*noise)(std::mt19937&),
                 T (*shade)(T, std::mt19937&)) {
  T* row = image.data() + y * w;
  // Stretches that need rows above fall back to noise on the top rows.
  if ((kind == Stretch::Above || kind == Stretch::AboveRight || kind == Stretch::AboveLeft) &&
      y < 1)
    kind = Stretch::Noise;
  if (kind == Stretch::TwoAbove && y < 2) kind = Stretch::Noise;
  const T a = noise(random);
  const T b = noise(random);
  // Indexes into the whole image, so that nothing points before its start.
  const std::size_t at = y * w;
  for (std::size_t i = x; i < x + length; ++i) {
    switch (kind) {
    case Stretch::Noise: row[i] = noise(random); break;
    case Stretch::Flat: row[i] = a; break;
    case Stretch::Pair: row[i] = (i - x) % 2 == 0 ? a : b; break;
    case Stretch::Above: row[i] = image[at + i - w]; break;
    case Stretch::TwoAbove: row[i] = image[at + i - 2 * w]; break;
    case Stretch::AboveRight: row[i] = i + 1 < w ? image[at + i + 1 - w] : a; break;
    case Stretch::AboveLeft: row[i] = i >= 1 ? image[at + i - 1 - w] : a; break;
    case Stretch::Shade: row[i] = shade(a, random); break;
    }
  }
}

template <typename T>
std::vector<T> structuredImage(int width, int height, std::uint32_t seed, int stretchKinds,
                               T (*noise)(std::mt19937&), T (*shade)(T, std::mt19937&)) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<T> image(w * static_cast<std::size_t>(height));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kindOf(0, stretchKinds - 1);
  // Mostly short stretches, now and then a long one, so that the long runs' counts are
  // reached too.
  std::uniform_int_distribution<std::size_t> shortLength(1, 24);
  std::uniform_int_distribution<std::size_t> longLength(100, 700);
  std::uniform_int_distribution<int> oneIn(0, 9);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    std::size_t x = 0;
    while (x < w) {
      const std::size_t length =
          std::min(w - x, oneIn(random) == 0 ? longLength(random) : shortLength(random));
      fillStretch(image, w, y, x, length, static_cast<Stretch>(kindOf(random)), random, noise,
                  shade);
      x += length;
    }
  }
  return image;
}

std::uint8_t noise8(std::mt19937& random) {
  // One value in four from F8 to FF, where the codes are.
  const auto r = static_cast<std::uint32_t>(random());
  return static_cast<std::uint8_t>((r & 0x300) == 0 ? 0xF8 | (r & 7) : r & 0xFF);
}
std::uint8_t shade8(std::uint8_t base, std::mt19937& random) {
  return static_cast<std::uint8_t>(base ^ (random() & 3));
}

std::uint16_t noise16(std::mt19937& random) {
  const auto r = static_cast<std::uint32_t>(random());
  return static_cast<std::uint16_t>((r & 0x30000) == 0 ? (r & 0xFF00) | 0xF8 | (r & 7)
                                                       : r & 0xFFFF);
}
// A shade keeps the top bits of each component and varies the low ones.
std::uint16_t shade16(std::uint16_t base, std::mt19937& random) {
  constexpr std::uint32_t lowBits = 0x1963; // R 12-11, G 8-5, B 1-0
  const auto r = static_cast<std::uint32_t>(random());
  return static_cast<std::uint16_t>((base & (0xFFFFu ^ lowBits)) | (r & lowBits));
}

} // namespace

std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& b : bytes)
    b = static_cast<std::uint8_t>(random());
  return bytes;
}

std::vector<std::uint8_t> structuredImage8(int width, int height, std::uint32_t seed) {
  return structuredImage<std::uint8_t>(width, height, seed, 5, noise8, shade8);
}

std::vector<std::uint16_t> structuredImage16(int width, int height, std::uint32_t seed) {
  return structuredImage<std::uint16_t>(width, height, seed, 8, noise16, shade16);
}

} // namespace quorvex::testkit
