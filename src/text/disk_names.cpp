#include "text/disk_names.h"

namespace quorvex {

NameRequest parseNameRequest(const char* value) {
  if (value == nullptr) return NameRequest::Locale;
  std::string name(value);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name == "bytes" ? NameRequest::StoredBytes : NameRequest::Locale;
}

} // namespace quorvex
