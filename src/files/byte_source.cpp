/*
 * Each maker pairs a context with the reader that knows its type, and readExactly checks the range
 * before calling that reader.
 */
#include "files/byte_source.h"

#include <cstring>

namespace quorvex {
namespace {

bool readMemory(const void* context, std::int64_t offset, std::span<std::uint8_t> into) {
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!into.empty()) {
    std::memcpy(into.data(), static_cast<const std::uint8_t*>(context) + offset, into.size());
  }
  return true;
}

bool readFile(const void* context, std::int64_t offset, std::span<std::uint8_t> into) {
  const FileHandle file = *static_cast<const FileHandle*>(context);
  // A file that ends early gives a short count, which fails here just as -1 does.
  return readAt(file, offset, into.data(), into.size()) == static_cast<std::int64_t>(into.size());
}

} // namespace

ByteSource memoryBytes(std::span<const std::uint8_t> bytes) {
  return ByteSource{bytes.data(), static_cast<std::int64_t>(bytes.size()), readMemory};
}

ByteSource fileBytes(const FileHandle& file, std::int64_t size) {
  return ByteSource{&file, size, readFile};
}

bool readExactly(const ByteSource& source, std::int64_t offset, std::span<std::uint8_t> into) {
  // Once offset is within 0 to size, the subtraction cannot overflow, as offset plus length could:
  // with size 10 and offset 8, 2 bytes pass and 3 fail.
  if (offset < 0 || offset > source.size ||
      static_cast<std::uint64_t>(source.size - offset) < into.size()) {
    return false;
  }
  return source.readAt(source.context, offset, into);
}

} // namespace quorvex
