// decodeRuns8 alone, with the width, the height and the stream taken from the input.
//
// Input: a flags byte, the width and height (16 bits each, kept small), the length of a
// prefix of the stream (16 bits), a shortening of the buffer (16 bits), then the stream.
//
// Checked: nothing is written outside `work` (canaries around it); the result is the same
// on every run; a prefix of the stream that already completes the image gives the same
// image as the whole stream; and, where the `WorkBuffer` has the size the converters
// give it, the image is the one a plain byte-at-a-time decoder makes from the table of
// codes, so that a fast path cannot drift from the careful loop.

#include "bitmap/bmp_image.h"
#include "formats/runs8.h"
#include "fuzz_support.h"
#include "row_decoder_checks.h"
#include "support/runs8_reference.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorvex::fuzz::fuzzRowDecoder(data, size, 1, "decodeRuns8", quorvex::decodeRuns8,
                                       quorvex::decodeRuns8Reference);
}
