#pragma once

#include "console/console.h"
#include "formats/outcome.h"

// The console lines of a conversion's outcome, rendered with the texts of the table.
namespace quorvex {

// What standard error says of a refusal (nothing for None).
const char* refusalReason(Refusal refusal);

// The lines of one image named `name`: its refusal, or its size line completed by
// "-> BMPNAME" and, when the file could not be written, the creation failure.
void appendConversion(ConsoleLines& lines, const ConsoleValue& name, const ConversionReport& report,
                      const FileName& bmpName, bool saved);

} // namespace quorvex
