#pragma once

#include <string>
#include <string_view>

// Windows names are UTF-16; the program holds them, like every other name, in a std::string:
// as UTF-8, or rather as its generalisation that also carries a lone surrogate (which a
// Windows name may hold), so that every name the system gives comes back to it unchanged.
namespace quorvex {

std::string narrowFromWide(std::wstring_view wide);

// Bytes that are no such sequence become U+FFFD.
std::wstring wideFromNarrow(std::string_view narrow);

} // namespace quorvex
