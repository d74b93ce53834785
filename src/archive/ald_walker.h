#pragma once

#include "archive/pipeline.h"
#include "archive/run_settings.h"
#include "files/byte_source.h"

#include <string>

namespace quorvex {

// Handles one ALD archive: lists its entries, extracts them unchanged, or converts its PMS
// and VSP images to BMP files in the current directory, by the mode. Its extractions and
// conversions run on the pipeline's workers and read their entries themselves; the walk
// returns once it has handed them in, and the archive stays open until the last of them is
// delivered.
void walkArchive(const std::string& archivePath, ArchiveMode mode, const RunSettings& settings,
                 Pipeline& pipeline);

// The same walk over an archive's bytes from any source, named `archiveName` in its lines
// (the file layer's for walkArchive, memory for the tests and a web page).
void walkArchiveBytes(const ByteSource& archive, const std::string& archiveName, ArchiveMode mode,
                      const RunSettings& settings, Pipeline& pipeline);

} // namespace quorvex
