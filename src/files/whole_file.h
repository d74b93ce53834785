#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvex {

// A zeroed heap block of `size` bytes, or nothing when no memory is to be had.
std::optional<std::vector<std::uint8_t>> obtainBlock(std::uint64_t size);

// The file's whole content, or nothing when it cannot be opened, sized or read. The
// vector holds exactly the bytes read, so no reader can go past them.
std::optional<std::vector<std::uint8_t>> loadWholeFile(const std::string& name);

// Creates the file and writes the bytes. False when the file cannot be created, or when
// fewer bytes than asked were written (a full disk, say): the incomplete file is removed.
bool saveWholeFile(const std::string& name, std::span<const std::uint8_t> bytes);

} // namespace quorvex
