#pragma once

// The console texts. Each is a zero-terminated Shift_JIS byte string; `printLine` texts
// get a line end when printed, `printFormatted` texts carry their own.
namespace quorvex::texts {

#define QUORVEX_TEXT(name, bytes, readable) inline constexpr char name[] = bytes;
#include "text/texts.def"
#undef QUORVEX_TEXT

} // namespace quorvex::texts
