#pragma once
// UTF-8 ↔ UTF-16 for the wide Windows API, and the system's text for an error number.
// Only the *_win32.cpp files include this header. Invalid UTF-8 becomes U+FFFD.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);
// FormatMessageW's text for the error, without the trailing line break.
std::string errorText(DWORD err);

}  // namespace platform::win32
