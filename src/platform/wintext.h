#pragma once
// Windows only: UTF-8/UTF-16 conversion and the system's text for an error code.

#include <string>
#include <string_view>

namespace platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// FormatMessageW's text without the trailing line break; a fixed text for common socket codes when the
// system has none; else the code in decimal.
std::string systemErrorText(unsigned long code);

}  // namespace platform
