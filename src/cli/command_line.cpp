#include "cli/command_line.h"
namespace quorvex {
std::int32_t runCommandLine(int wordCount, const char* const* words) { (void)words; return wordCount; }
void showUsage() {}
void convertLooseImage(const std::string& path, NameKind kind) { (void)path; (void)kind; }
void dispatchFile(const std::string& foundPath, const std::string& foundName, ArchiveMode mode) { (void)foundPath; (void)foundName; (void)mode; }
} // namespace quorvex
