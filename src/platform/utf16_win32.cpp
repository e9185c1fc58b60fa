/*
 * Converts between UTF-8 and UTF-16 with one call that measures and a second that writes, and
 * turns a Windows error number into UTF-8 text by way of narrow.
 */
#include "platform/utf16_win32.h"

#include <climits>

namespace platform::win32 {

std::wstring widen(std::string_view s) {
  // The system call takes the length as an int and treats 0 as an error, so empty and oversized
  // input both return an empty string here.
  if (s.empty() || s.size() > INT_MAX) return {};
  const int len = static_cast<int>(s.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), len, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), len, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view s) {
  if (s.empty() || s.size() > INT_MAX) return {};
  const int len = static_cast<int>(s.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), len, out.data(), n, nullptr, nullptr);
  return out;
}

std::string errorText(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) text = narrow(std::wstring_view(buf, n));
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate buf, so it is released with LocalFree,
  // after narrow has copied the text out.
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // An error number without a system text still gives a usable message, such as "Windows error 5".
  if (text.empty()) text = "Windows error " + std::to_string(err);
  return text;
}

}  // namespace platform::win32
