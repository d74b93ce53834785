#pragma once

// The checks that both whole-file harnesses make of a conversion done twice: once in blocks
// kept from earlier inputs, as a worker keeps them, and once in fresh blocks.

#include "formats/conversion.h"
#include "fuzz_support.h"

#include <algorithm>

namespace quorvex::fuzz {

inline void checkSameConversion(const Conversion& kept, const Conversion& fresh,
                                const char* notDeterministic) {
  check(kept.image.has_value() == fresh.image.has_value() &&
            kept.report.refusal == fresh.report.refusal &&
            kept.report.hasSizeLine == fresh.report.hasSizeLine &&
            (!kept.image || std::equal(kept.image->bytes.begin(), kept.image->bytes.end(),
                                       fresh.image->bytes.begin(), fresh.image->bytes.end())),
        notDeterministic);
  check(kept.image.has_value() == (kept.report.refusal == Refusal::None),
        "an image came back with a refusal, or none without one");
}

} // namespace quorvex::fuzz
