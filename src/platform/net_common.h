#pragma once
// Helpers shared by the POSIX and Win32 socket implementations (no OS headers here).

#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

struct HostPort {
  std::string host;
  std::string port;
};

// "1.2.3.4:53" or "[::1]:53"; nullopt when there is no port.
inline std::optional<HostPort> splitHostPort(std::string_view address) {
  if (!address.empty() && address.front() == '[') {
    auto close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return std::nullopt;
    return HostPort{std::string(address.substr(1, close - 1)), std::string(address.substr(close + 2))};
  }
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return HostPort{std::string(address.substr(0, colon)), std::string(address.substr(colon + 1))};
}

}  // namespace platform::detail
