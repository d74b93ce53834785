#pragma once

#include "files/file_layer.h"

#include <cstdint>
#include <span>

// Bytes that can be read at any offset, whatever holds them: an archive in a file (the
// file layer) or in memory (the tests, a web page). A context and a function, so that
// anything can be one.
namespace quorvex {

struct ByteSource {
  const void* context = nullptr;
  std::int64_t size = 0;
  // Reads into.size() bytes at `offset`, which with them lies inside the `size` bytes;
  // false when they could not all be read. The walk of an archive calls it from the
  // threads of its jobs, several at once.
  bool (*readAt)(const void* context, std::int64_t offset, std::span<std::uint8_t> into) = nullptr;
};

// The bytes themselves; they must outlive the source.
ByteSource memoryBytes(std::span<const std::uint8_t> bytes);

// The first `size` bytes of an open file, read at their offsets, so that several threads
// may read through the source at once; the handle must outlive the source.
ByteSource fileBytes(const FileHandle& file, std::int64_t size);

// Reads exactly into.size() bytes at `offset`; false, with nothing read, when they do not
// all lie inside the source, or when the read fails.
bool readExactly(const ByteSource& source, std::int64_t offset, std::span<std::uint8_t> into);

} // namespace quorvex
