#include "files/file_layer.h"
namespace quorvex {
FileHandle openForRead(const std::string& name) { (void)name; return {}; }
FileHandle createForWrite(const std::string& name) { (void)name; return {}; }
std::int64_t readBytes(FileHandle file, void* buffer, std::size_t count) { (void)file; (void)buffer; (void)count; return -1; }
std::size_t writeBytes(FileHandle file, const void* buffer, std::size_t count) { (void)file; (void)buffer; (void)count; return 0; }
bool seekTo(FileHandle file, std::int64_t offset) { (void)file; (void)offset; return false; }
std::optional<std::int64_t> fileSizeOf(FileHandle file) { (void)file; return std::nullopt; }
void closeFile(FileHandle file) { (void)file; }
void removeFile(const std::string& name) { (void)name; }
std::vector<FoundFile> findFiles(const std::string& pattern) { (void)pattern; return {}; }
bool isCommandLineSeparator(char byte) { return byte == '/'; }
} // namespace quorvex
