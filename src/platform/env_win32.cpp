/*
 * Reads a variable in two calls, one for the size and one for the value.
 */
#include <windows.h>

#include <string>

#include "platform/env.h"
#include "platform/wintext.h"

namespace platform {

std::string envVar(std::string_view name) {
  std::wstring wname = widen(name);
  DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (need == 0) return {};
  std::wstring value(need, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), need);
  // Success excludes the terminator, so got >= need means the value grew between the calls.
  if (got == 0 || got >= need) return {};
  value.resize(got);
  return narrow(value);
}

}  // namespace platform
