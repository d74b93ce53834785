#pragma once

#include <cstdint>

// What converting an image has to say, as values: the converters return it, and the
// console renders it with its texts, in the order of the run.
namespace quorvex {

// Why an image was not converted.
enum class Refusal : std::uint8_t {
  None,
  NotPms,              // signature or version wrong
  PmsDepthUnsupported, // neither 8 nor 16 bits per pixel
  NotVsp,              // an edge past what the variant takes
  DataBroken,          // too short for its header or palette, or its stream ran out
  OutOfMemory,         // its size is negative or larger than a block may be, or no memory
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

} // namespace quorvex
