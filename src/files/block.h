#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// Heap blocks that are kept and reused from one image or entry to the next. A fresh block
// costs a page fault for every page its first use touches; a kept one costs nothing. Their
// bytes are not set: whoever takes a block writes every byte it later reads.
namespace quorvex {

struct Block {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
};

// The first `size` bytes of the block, which grows when it is smaller (its old bytes are
// then lost); nothing when no memory is to be had or the size passes what this process can
// address.
std::optional<std::span<std::uint8_t>> takeBlock(Block& block, std::uint64_t size);

// Releases a block that has grown past `kept` bytes, so that one huge image does not keep
// its memory for the rest of the run.
void trimBlock(Block& block, std::size_t kept);

} // namespace quorvex
