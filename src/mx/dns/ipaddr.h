#pragma once
// IP address texts: strict parsing (dotted decimal without leading zeros, IPv6 with an optional dotted
// tail, no zone) and the standard text forms (dotted decimal, RFC 5952). Pure functions, thread-safe.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mx {

// 4 bytes for IPv4, 16 for IPv6.
struct IPAddr {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

std::optional<IPAddr> parseIP(std::string_view text);

std::string formatIPv4(std::span<const std::uint8_t, 4> b);
// RFC 5952: lower-case hex, no leading zeros, the longest run (two or more) of zero groups as "::",
// the first such run on a tie; IPv4-mapped addresses end in dotted decimal.
std::string formatIPv6(std::span<const std::uint8_t, 16> b);

}  // namespace mx
