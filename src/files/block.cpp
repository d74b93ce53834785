#include "files/block.h"

#include <limits>
#include <new>

namespace quorvex {

std::optional<std::span<std::uint8_t>> takeBlock(Block& block, std::uint64_t size) {
  if (size > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
  const auto bytes = static_cast<std::size_t>(size);
  if (block.capacity < bytes) {
    block.bytes.reset();
    block.capacity = 0;
    // Not zeroed: a large block comes straight from the system, and its pages are touched
    // only where the taker writes.
    try {
      block.bytes.reset(new std::uint8_t[bytes == 0 ? 1 : bytes]);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
    block.capacity = bytes;
  }
  return std::span<std::uint8_t>(block.bytes.get(), bytes);
}

void trimBlock(Block& block, std::size_t kept) {
  if (block.capacity <= kept) return;
  block.bytes.reset();
  block.capacity = 0;
}

} // namespace quorvex
