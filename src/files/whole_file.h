#pragma once

#include "files/block.h"
#include "files/file_layer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvex {

// A zeroed heap block of `size` bytes, or nothing when no memory is to be had.
std::optional<std::vector<std::uint8_t>> obtainBlock(std::uint64_t size);

// The file's whole content, or nothing when it cannot be opened, sized or read, and then
// the system's reason in `failureReason` when one is given. The vector holds exactly the
// bytes read, so no reader can go past them.
std::optional<std::vector<std::uint8_t>> loadWholeFile(const std::string& name,
                                                       std::string* failureReason = nullptr);

// The same, read into the start of `block`, which grows when it is smaller: the number of
// bytes read, which are the file's whole content, or nothing as loadWholeFile.
std::optional<std::size_t> loadWholeFile(const std::string& name, Block& block,
                                         std::string* failureReason = nullptr);

// The step at which writing a file failed.
enum class FileStep : std::uint8_t {
  None,
  Create,  // its temporary file could not be made
  Write,   // the bytes did not all reach it
  Replace, // it could not be put in place of the final name
};

// A file written beside its final name, not yet in place: an unnamed file held open where
// the platform makes them, else one under a temporary name. The one handle of either: it
// removes its temporary file (closes its unnamed one) when it goes, unless `commitFile` has
// put the file in place.
struct PreparedFile {
  std::string finalName;
  FileHandle unnamedFile;                   // invalid when the file has a temporary name
  std::string temporaryName;                // empty when no temporary file exists
  int temporarySlot = -1;                   // its place on the list of live temporary files
  bool whole = false;                       // every byte reached the temporary file
  FileFailure failure = FileFailure::Other; // why not, when not
  FileStep failedStep = FileStep::None;
  std::string failureReason; // the system's words for the failed step

  PreparedFile() = default;
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&& other) noexcept;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile();
};

// Removes the prepared file's temporary file or closes its unnamed one, if it has one; the
// final name is untouched.
void discardFile(PreparedFile& file);

// Writes the bytes into a temporary file beside the final name. Costly work that may
// run ahead of the order of the run: nothing under a final name changes.
PreparedFile prepareFile(const std::string& name, std::span<const std::uint8_t> bytes);

// Takes the next pieces of a file being prepared, in order; false once they could not all
// be written, after which nothing more is to be given.
using WritePieces = std::function<bool(std::span<const std::span<const std::uint8_t>> pieces)>;

// prepareFile for a file that is made as it is written: `make` gives all its bytes to the
// writer it is handed, a few pieces at a time, and stops early when a write fails.
PreparedFile prepareFile(const std::string& name,
                         const std::function<void(const WritePieces& write)>& make);

// Puts a prepared file in place under its final name, replacing what stands there. False
// when it was not written whole or the final name may not be written (see `replaceWith`):
// the temporary file is removed, whatever stood under the final name stays, and the file
// tells the failed step and its reason.
bool commitFile(PreparedFile& file);

// prepareFile, then commitFile.
bool saveWholeFile(const std::string& name, std::span<const std::uint8_t> bytes);

} // namespace quorvex
