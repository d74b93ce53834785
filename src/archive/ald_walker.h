#pragma once

#include "cli/run_settings.h"

#include <string>

namespace quorvex {

// Handles one ALD archive: lists its entries, extracts them unchanged, or converts its PMS
// and VSP images to BMP files in the current directory, by the mode. Reads `cgOnly`.
void walkArchive(const std::string& archivePath, ArchiveMode mode);

} // namespace quorvex
