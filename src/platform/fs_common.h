#pragma once
// Helpers shared by the POSIX and Win32 file implementations (no OS headers here).

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs.h"

namespace platform::detail {

// "<op> <path>: <the system's text>", the form of every file failure.
inline std::unexpected<base::Error> pathFail(std::string_view op, std::string_view path, std::string_view systemText) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += systemText;
  return base::fail(std::move(msg));
}

// The system's failure for a path that exists but is not what the operation needs.
std::unexpected<base::Error> existsFail(std::string_view op, std::string_view path);

// Whether the installed fault hook fails this call (false when none is installed).
bool injectedFault(FileOp op, std::string_view path);

// A path handed to the system must be non-empty and not be cut short by an embedded NUL.
inline bool usable(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

}  // namespace platform::detail
