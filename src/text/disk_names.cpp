/*
 * Reads a names setting without regard to ASCII case; null, empty or unrecognised text falls back
 * to Locale.
 */
#include "text/disk_names.h"

#include "text/ascii.h"

namespace quorvex {

NameRequest parseNameRequest(const char* value) {
  if (value == nullptr) return NameRequest::Locale;
  std::string name(value);
  for (char& c : name)
    c = asciiUpper(c);
  return name == "BYTES" ? NameRequest::StoredBytes : NameRequest::Locale;
}

} // namespace quorvex
