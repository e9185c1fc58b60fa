#pragma once
// Helpers shared by the POSIX and Win32 socket implementations (no OS headers here).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net.h"

namespace platform::detail {

// The part of a socket's state that is the same on every system.
struct SocketState {
  Socket::Kind kind = Socket::Kind::UDP;
  std::string peerText;
  std::optional<Socket::Clock::time_point> deadline;
  std::atomic<bool> woken{false};

  std::string opName(const char* op) const {
    return std::string(op) + (kind == Socket::Kind::UDP ? " udp " : " tcp ") + peerText;
  }

  // How long one wait may take in milliseconds: nullopt without a deadline, 0 once it has passed, else
  // between 1 and 1,000,000,000.
  std::optional<long long> waitMs() const {
    if (!deadline) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Socket::Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1'000'000'000 ? 1'000'000'000 : static_cast<long long>(left);
  }
};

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

// A port of one to five digits up to 65535; nullopt otherwise (a service name, say).
inline std::optional<std::uint16_t> numericPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace platform::detail
