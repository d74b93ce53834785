#pragma once

#include <cstdint>
#include <string>

// What a conversion has to say on the console, as values: the converters return it, and
// the walker and the loose-image conversion hand it here, in the order of their entries,
// to be rendered with the texts of the table.
namespace quorvex {

// Why an image was not converted.
enum class Refusal : std::uint8_t {
  None,
  NotPms,              // signature or version wrong
  PmsDepthUnsupported, // neither 8 nor 16 bits per pixel
  NotVsp,              // an edge past what the variant takes
  DataBroken,          // too short for its header or palette, or its stream ran out
  OutOfMemory,         // its size is negative or larger than a block may be
};

enum class ImageFormat : std::uint8_t { Pms, Vsp };

// "NAME : (WxHxB) - Foramt PMS ", the line that the BMP file's name completes.
struct SizeLine {
  ImageFormat format = ImageFormat::Pms;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 0;
};

struct ConversionReport {
  Refusal refusal = Refusal::None;
  bool hasSizeLine = false; // shown before OutOfMemory, and before every converted image
  SizeLine size;
};

// What standard error says of a refusal (nothing for None).
const char* refusalReason(Refusal refusal);

// The lines of one image named `name`: its refusal, or its size line completed by
// "-> BMPNAME" and, when the file could not be written, the creation failure.
void appendConversion(std::string& lines, const char* name, const ConversionReport& report,
                      const char* bmpName, bool saved);

} // namespace quorvex
