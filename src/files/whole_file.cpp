#include "files/whole_file.h"

#include "files/file_layer.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace quorvex {

std::optional<std::vector<std::uint8_t>> obtainBlock(std::uint64_t size) {
  // The only place where an allocation failure is caught: everything else asks here.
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

std::optional<std::vector<std::uint8_t>> loadWholeFile(const std::string& name) { (void)name; return std::nullopt; }
bool saveWholeFile(const std::string& name, std::span<const std::uint8_t> bytes) { (void)name; (void)bytes; return false; }

} // namespace quorvex
