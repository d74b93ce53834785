#include "archive/ald_walker.h"
namespace quorvex {
void walkArchive(const std::string& archivePath, ArchiveMode mode) { (void)archivePath; (void)mode; }
} // namespace quorvex
