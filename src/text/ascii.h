#pragma once

// ASCII letters without regard to case, as the file names, options and character-set
// names of the program compare them; bytes past 0x7F (Shift_JIS, say) stay as they are.
namespace quorvex {

constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace quorvex
