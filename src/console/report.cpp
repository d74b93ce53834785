/*
 * Maps the outcome of one image's conversion to texts of the table, either as a bare reason or as
 * pieces added to the caller's list. Nothing is printed here; the pieces wait in `lines` until the
 * caller hands them on.
 */
#include "console/report.h"

#include "console/console.h"
#include "text/texts.h"

namespace quorvex {

const char* refusalReason(Refusal refusal) {
  switch (refusal) {
  case Refusal::None: return "";
  case Refusal::NotPms: return texts::errorNotPms;
  case Refusal::PmsDepthUnsupported: return texts::errorPmsDepth;
  case Refusal::NotVsp: return texts::errorNotVsp;
  case Refusal::DataBroken: return texts::errorDamagedPicture;
  case Refusal::OutOfMemory: return texts::errorPictureTooLarge;
  }
  return "";
}

void appendConversion(ConsoleLines& lines, const ConsoleValue& name, const ConversionReport& report,
                      const FileName& bmpName, bool saved) {
  // A report with both a size and a refusal gives both lines, the size first.
  if (report.hasSizeLine) {
    const SizeLine& size = report.size;
    appendFormattedValues(lines,
                          size.format == ImageFormat::Pms ? texts::pmsSizeLine : texts::vspSizeLine,
                          {name, long{size.width}, long{size.height}, long{size.bits}});
  }
  // Only None goes on past the switch; each refusal returns, so a refused image gets no saved
  // line.
  switch (report.refusal) {
  case Refusal::None: break;
  case Refusal::NotPms: appendFormattedValues(lines, texts::notPms, {name}); return;
  case Refusal::PmsDepthUnsupported:
    appendFormattedValues(lines, texts::pmsDepthUnsupported, {name});
    return;
  case Refusal::NotVsp: appendFormattedValues(lines, texts::notVsp, {name}); return;
  case Refusal::DataBroken: appendFormattedValues(lines, texts::dataBroken, {name}); return;
  case Refusal::OutOfMemory: appendLine(lines, texts::outOfMemory); return;
  }
  appendFormatted(lines, texts::savedAs, bmpName);
  // A failed save keeps the line above and adds the failure after it.
  if (!saved) appendLine(lines, texts::createFailed);
}

} // namespace quorvex
