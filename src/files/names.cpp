#include "files/names.h"
namespace quorvex {
std::string splitPath(std::string_view path, unsigned mask) { (void)mask; return std::string(path); }
void replaceExtension(std::string& name, std::string_view newExtension) { name += newExtension; }
NameKind classifyName(std::string_view name) { (void)name; return NameKind::Other; }
std::string_view outputNameOf(std::string_view storedName) { return storedName; }
std::string_view directoryPrefixOf(std::string_view path) { return path.substr(0, 0); }
std::string_view baseNameOf(std::string_view path) { return path; }
} // namespace quorvex
