#include "files/whole_file.h"

#include "files/file_layer.h"

#include <new>
#include <stdexcept>

namespace quorvex {

std::optional<std::vector<std::uint8_t>> obtainBlock(std::uint64_t size) {
  // The only place where an allocation failure is caught: everything else asks here.
  try {
    return std::vector<std::uint8_t>(size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> loadWholeFile(const std::string& name) { (void)name; return std::nullopt; }
bool saveWholeFile(const std::string& name, std::span<const std::uint8_t> bytes) { (void)name; (void)bytes; return false; }

} // namespace quorvex
