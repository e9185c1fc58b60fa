#include <winsock2.h>
// winsock2.h before windows.h.
#include <windows.h>

#include <cstdio>

#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace platform {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // A null buffer of size 0 makes the call return the number of UTF-16 units needed. The length is
  // passed explicitly, so no terminator is counted: the two bytes of "é" give n = 1.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string moduleErrorText(const wchar_t* module, unsigned long code) {
  HMODULE mod = module ? ::GetModuleHandleW(module) : nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (mod) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  LocalMemory<wchar_t*> buf;
  const DWORD n = ::FormatMessageW(flags, mod, code, 0, reinterpret_cast<wchar_t*>(buf.put()), 0, nullptr);
  std::string text;
  if (n > 0 && buf) text = narrow(std::wstring_view(buf.get(), n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string systemErrorText(unsigned long code) {
  // moduleErrorText removes line breaks only; the loop below also cuts spaces and full stops, so
  // "Denied. " becomes "Denied".
  std::string text = moduleErrorText(nullptr, code);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (!text.empty()) return text;
  switch (code) {
    case WSAECONNREFUSED:
      return "No connection could be made because the target machine actively refused it";
    case WSAECONNRESET:
      return "An existing connection was forcibly closed by the remote host";
    case WSAETIMEDOUT:
      return "A connection attempt failed because the connected party did not properly respond";
    case WSAENETUNREACH:
      return "A socket operation was attempted to an unreachable network";
    case WSAEHOSTUNREACH:
      return "A socket operation was attempted to an unreachable host";
    default: {
      char num[48];
      std::snprintf(num, sizeof num, "error %lu", code);
      return num;
    }
  }
}

}  // namespace platform
