#pragma once

#include "archive/pipeline.h"
#include "archive/run_settings.h"

#include <string>

namespace quorvex {

// Handles one ALD archive: lists its entries, extracts them unchanged, or converts its PMS
// and VSP images to BMP files in the current directory, by the mode. Its extractions and
// conversions run on the pipeline's workers; the walk returns once all of them are in
// place and every line of the archive is printed.
void walkArchive(const std::string& archivePath, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline);

} // namespace quorvex
