/*
 * Loads whole files into memory and writes whole files so that a final name never shows a
 * half-written one. Writing has two steps: prepareFile fills an unnamed file, or a temporary one
 * where that cannot be made, and commitFile puts it in place. Between them a PreparedFile is the
 * sole owner of the handle or the name, and whatever is not committed is discarded. Reasons for a
 * failure are copied out at once, before a later call of the file layer can replace them.
 */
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
    // Without this test the cast below would cut the size: 2^32 + 16 would become 16, and the
    // caller would get a block far too small.
    if (size > std::numeric_limits<std::size_t>::max()) {
      return std::nullopt; // more than a 32-bit process can address
    }
  }
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    // The vector throws this, not bad_alloc, for a size above its max_size.
    return std::nullopt;
  }
}

namespace {

// Opens, sizes and reads the whole file into the room that `roomFor(size)` gives (nothing
// when no memory is to be had): the number of bytes read, or nothing with the reason.
template <typename RoomFor>
std::optional<std::size_t> readWholeFile(const std::string& name, RoomFor roomFor,
                                         std::string* failureReason) {
  const FileHandle file = openForRead(name);
  std::optional<std::size_t> read;
  std::string reason;
  if (!file.isValid()) {
    reason = lastFailureReason();
  } else if (const std::optional<std::int64_t> size = fileSizeOf(file); !size) {
    reason = lastFailureReason();
  } else if (*size < 0 || *size > std::numeric_limits<std::int32_t>::max()) {
    // Sizes are 32-bit signed quantities: a larger file is no file of these formats.
    noteFailure(OwnFailure::TooLarge);
    reason = lastFailureReason();
  } else if (const std::optional<std::span<std::uint8_t>> room =
                 roomFor(static_cast<std::uint64_t>(*size));
             !room) {
    // `roomFor` tells only that there is no room, so the failure is noted here and its text read
    // back like the others.
    noteFailure(OwnFailure::OutOfMemory);
    reason = lastFailureReason();
  } else {
    // The file may have shrunk since its size was asked: only what was read counts.
    const std::int64_t got = readBytes(file, room->data(), room->size());
    if (got < 0) {
      reason = lastFailureReason();
    } else {
      read = static_cast<std::size_t>(got);
    }
  }
  // Every path comes here, one with an invalid handle too. The result is ignored: a failed close
  // takes nothing from bytes already read.
  closeFile(file);
  if (!read && failureReason != nullptr) *failureReason = std::move(reason);
  return read;
}

} // namespace

std::optional<std::vector<std::uint8_t>> loadWholeFile(const std::string& name,
                                                       std::string* failureReason) {
  std::optional<std::vector<std::uint8_t>> bytes;
  // The span points into `bytes`, which must therefore keep its storage until the read is over; it
  // is cut to the count read only afterwards.
  const auto roomFor = [&](std::uint64_t size) -> std::optional<std::span<std::uint8_t>> {
    bytes = obtainBlock(size);
    if (!bytes) return std::nullopt;
    return std::span<std::uint8_t>(*bytes);
  };
  const std::optional<std::size_t> read = readWholeFile(name, roomFor, failureReason);
  if (!read) return std::nullopt;
  bytes->resize(*read);
  return bytes;
}

std::optional<std::size_t> loadWholeFile(const std::string& name, Block& block,
                                         std::string* failureReason) {
  return readWholeFile(
      name, [&](std::uint64_t size) { return takeBlock(block, size); }, failureReason);
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : finalName(std::move(other.finalName)), unnamedFile(other.unnamedFile),
      temporaryName(std::move(other.temporaryName)), temporarySlot(other.temporarySlot),
      whole(other.whole), failure(other.failure), failedStep(other.failedStep),
      failureReason(std::move(other.failureReason)) {
  // The handle is a plain copy, so the source must give it up, or both destructors would close the
  // same file. A moved-from string has no promised content, hence the explicit clear.
  other.unnamedFile = {};
  other.temporaryName.clear();
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    // The file held so far goes first, or nothing would be left to remove it. The test above keeps
    // a self-move from discarding its own file.
    discardFile(*this);
    finalName = std::move(other.finalName);
    unnamedFile = other.unnamedFile;
    temporaryName = std::move(other.temporaryName);
    temporarySlot = other.temporarySlot;
    whole = other.whole;
    failure = other.failure;
    failedStep = other.failedStep;
    failureReason = std::move(other.failureReason);
    other.unnamedFile = {};
    other.temporaryName.clear();
  }
  return *this;
}

PreparedFile::~PreparedFile() { discardFile(*this); }

// Each resource is marked as gone once released, so a second call does nothing; the destructor
// relies on this after a commit. The failure fields are kept for the caller to read.
void discardFile(PreparedFile& file) {
  if (file.unnamedFile.isValid()) {
    closeFile(file.unnamedFile);
    file.unnamedFile = {};
  }
  if (file.temporaryName.empty()) return;
  removeTemporary(file.temporaryName, file.temporarySlot);
  file.temporaryName.clear();
}

PreparedFile prepareFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> whole[] = {bytes};
  return prepareFile(name, [&](const WritePieces& write) { write(whole); });
}

PreparedFile prepareFile(const std::string& name,
                         const std::function<void(const WritePieces& write)>& make) {
  PreparedFile prepared;
  prepared.finalName = name;
  forgetFileFailure();
  FileHandle file = createUnnamed(name);
  const bool unnamed = file.isValid();
  if (!unnamed) {
    // An unnamed file that cannot be made is no error yet, so its failure must not be taken for
    // that of the temporary file.
    forgetFileFailure();
    file = createTemporary(name, prepared.temporaryName, prepared.temporarySlot);
  }
  if (!file.isValid()) {
    prepared.failure = lastFileFailure();
    prepared.failedStep = FileStep::Create;
    prepared.failureReason = lastFailureReason();
    prepared.temporaryName.clear();
    return prepared;
  }
  bool failedWrite = false;
  const WritePieces write = [&](std::span<const std::span<const std::uint8_t>> pieces) {
    // Once a write has failed the writer stays shut: a later piece would land in the wrong place,
    // and the first reason would be lost.
    if (failedWrite) return false;
    std::size_t size = 0;
    for (const std::span<const std::uint8_t> piece : pieces)
      size += piece.size();
    // A short count is a failure too: pieces of 54 and 1000 bytes must give 1054.
    if (writePieces(file, pieces) == size) return true;
    failedWrite = true;
    prepared.failure = lastFileFailure();
    prepared.failureReason = lastFailureReason();
    return false;
  };
  // `make` returns nothing, so success is known only from `failedWrite`; if it gives no bytes at
  // all, the result is a whole, empty file.
  make(write);
  const bool written = !failedWrite;
  if (unnamed) {
    // Held open until it is given its name, which reaches it by its descriptor; closed then.
    prepared.unnamedFile = file;
    prepared.whole = written;
    if (!written) {
      prepared.failedStep = FileStep::Write;
      discardFile(prepared);
    }
    return prepared;
  }
  // A close can report a write that failed late (on a network file system, say).
  const bool closed = closeFile(file);
  // After a failed write the reason of that write stands, not the one of the close.
  if (written && !closed) {
    prepared.failure = lastFileFailure();
    prepared.failureReason = lastFailureReason();
  }
  prepared.whole = written && closed;
  if (!prepared.whole) prepared.failedStep = FileStep::Write;
  return prepared;
}

bool commitFile(PreparedFile& file) {
  if (file.unnamedFile.isValid()) {
    const bool placed = file.whole && placeUnnamed(file.unnamedFile, file.finalName);
    if (file.whole && !placed) {
      // Set only for a whole file, so a failed write keeps its own step and reason. They are read
      // before the discard below, which closes the file.
      file.failedStep = FileStep::Replace;
      file.failureReason = lastFailureReason();
    }
    // The local disks that take unnamed files report no late write failure at the close.
    discardFile(file);
    return placed;
  }
  // Nothing to commit: the file was never created, or it has been committed or discarded already.
  if (file.temporaryName.empty()) return false;
  const bool replaced =
      file.whole && replaceWith(file.temporaryName, file.temporarySlot, file.finalName);
  if (file.whole && !replaced) {
    file.failedStep = FileStep::Replace;
    file.failureReason = lastFailureReason();
  }
  // The file now lives under its final name; with the temporary one cleared, discardFile finds
  // nothing to remove.
  if (replaced) file.temporaryName.clear();
  discardFile(file);
  return replaced;
}

bool saveWholeFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  // The failed step and its reason go with this local; a caller that needs them calls the two
  // steps itself.
  PreparedFile prepared = prepareFile(name, bytes);
  return commitFile(prepared);
}

} // namespace quorvex
