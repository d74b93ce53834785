#include "files/whole_file.h"

#include "files/file_layer.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace quorvex {

std::optional<std::vector<std::uint8_t>> obtainBlock(std::uint64_t size) {
  // The one place where a failed allocation is caught: every block is obtained here.
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    if (size > std::numeric_limits<std::size_t>::max()) {
      return std::nullopt; // more than a 32-bit process can address
    }
  }
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> loadWholeFile(const std::string& name) {
  const FileHandle file = openForRead(name);
  if (!file.isValid()) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes;
  const std::optional<std::int64_t> size = fileSizeOf(file);
  // Sizes are 32-bit signed quantities: a larger file is no file of these formats.
  if (size && *size >= 0 && *size <= std::numeric_limits<std::int32_t>::max()) {
    bytes = obtainBlock(static_cast<std::uint64_t>(*size));
  }
  if (bytes) {
    // The file may have shrunk since its size was asked: keep only what was read.
    const std::int64_t got = readBytes(file, bytes->data(), bytes->size());
    if (got < 0) {
      bytes.reset();
    } else {
      bytes->resize(static_cast<std::size_t>(got));
    }
  }
  closeFile(file);
  return bytes;
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : finalName(std::move(other.finalName)), temporaryName(std::move(other.temporaryName)),
      temporarySlot(other.temporarySlot), whole(other.whole), failure(other.failure) {
  other.temporaryName.clear();
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    discardFile(*this);
    finalName = std::move(other.finalName);
    temporaryName = std::move(other.temporaryName);
    temporarySlot = other.temporarySlot;
    whole = other.whole;
    failure = other.failure;
    other.temporaryName.clear();
  }
  return *this;
}

PreparedFile::~PreparedFile() { discardFile(*this); }

void discardFile(PreparedFile& file) {
  if (file.temporaryName.empty()) return;
  removeTemporary(file.temporaryName, file.temporarySlot);
  file.temporaryName.clear();
}

PreparedFile prepareFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  PreparedFile prepared;
  prepared.finalName = name;
  forgetFileFailure();
  const FileHandle file = createTemporary(name, prepared.temporaryName, prepared.temporarySlot);
  if (!file.isValid()) {
    prepared.failure = lastFileFailure();
    prepared.temporaryName.clear();
    return prepared;
  }
  const bool written = writeBytes(file, bytes.data(), bytes.size()) == bytes.size();
  if (!written) prepared.failure = lastFileFailure();
  // A close can report a write that failed late (on a network file system, say).
  const bool closed = closeFile(file);
  if (written && !closed) prepared.failure = lastFileFailure();
  prepared.whole = written && closed;
  return prepared;
}

bool commitFile(PreparedFile& file) {
  if (file.temporaryName.empty()) return false;
  const bool replaced =
      file.whole && replaceWith(file.temporaryName, file.temporarySlot, file.finalName);
  if (replaced) file.temporaryName.clear();
  discardFile(file);
  return replaced;
}

bool saveWholeFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  PreparedFile prepared = prepareFile(name, bytes);
  return commitFile(prepared);
}

} // namespace quorvex
