#pragma once
// Windows only: UTF-8/UTF-16 conversion and the system's text for an error code.

#include <string>
#include <string_view>

namespace platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The text of an error code from the loaded module's message table (when module names one), else the
// system's, without the trailing line break; empty when neither has one.
std::string moduleErrorText(const wchar_t* module, unsigned long code);
// FormatMessageW's text without the trailing line break; a fixed text for common socket codes when the
// system has none; else the code in decimal.
std::string systemErrorText(unsigned long code);

}  // namespace platform
