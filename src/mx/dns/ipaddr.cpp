/*
 * Converts IP address text to bytes and bytes back to text. parseIP chooses the grammar by whether
 * the text holds a colon, and both parsers must use up the whole text or they give nullopt. The
 * IPv6 parser passes a dotted tail to the IPv4 one, and formatIPv6 ends mapped addresses through
 * formatIPv4 in the same way.
 */
#include "mx/dns/ipaddr.h"

#include <cstdio>

namespace mx {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view s) {
  std::array<std::uint8_t, 4> out{};
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    // At most three digits are taken, so value stays below 1000; a fourth digit is left unread and
    // fails the dot or end check.
    std::size_t start = i;
    unsigned value = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < 3) value = value * 10 + static_cast<unsigned>(s[i++] - '0');
    std::size_t len = i - start;
    if (len == 0 || value > 255) return std::nullopt;
    if (len > 1 && s[start] == '0') return std::nullopt;  // leading zeros read as octal elsewhere
    out[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

// Groups fill ip from the front, and ellipsis keeps the byte offset where "::" stood (-1 for none)
// until the final length is known.
std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view s) {
  std::array<std::uint8_t, 16> ip{};
  int ellipsis = -1;
  std::size_t i = 0;  // bytes filled
  // A leading "::" is taken here because the loop expects digits first; "::" alone is the all-zero
  // address.
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return ip;
  }
  while (i < 16) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < s.size() && digits < 4 && hexValue(s[digits]) >= 0)
      value = value * 16 + static_cast<unsigned>(hexValue(s[digits++]));
    if (digits == 0) return std::nullopt;
    if (digits < s.size() && s[digits] == '.') {
      // A dotted IPv4 tail fills the last four bytes.
      if ((ellipsis < 0 && i != 12) || i + 4 > 16) return std::nullopt;
      // The group's digits were counted but not removed, so s still starts at the first decimal
      // part.
      auto v4 = parseIPv4(s);
      if (!v4) return std::nullopt;
      for (std::size_t k = 0; k < 4; ++k) ip[i + k] = (*v4)[k];
      i += 4;
      s = {};
      break;
    }
    if (digits < s.size() && hexValue(s[digits]) >= 0) return std::nullopt;  // more than four digits
    ip[i] = static_cast<std::uint8_t>(value >> 8);
    ip[i + 1] = static_cast<std::uint8_t>(value);
    i += 2;
    s.remove_prefix(digits);
    if (s.empty()) break;
    // A single trailing colon, as in "1:", is refused here, which also guarantees a character to
    // look at after the removal.
    if (s[0] != ':' || s.size() == 1) return std::nullopt;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = static_cast<int>(i);
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return std::nullopt;
  if (i < 16) {
    if (ellipsis < 0) return std::nullopt;
    std::size_t e = static_cast<std::size_t>(ellipsis);
    std::size_t n = 16 - i;
    // "1::2" arrives with i = 4 and e = 2, so n = 12: bytes 2 and 3 move to 14 and 15, then 2 to
    // 13 are zeroed. Copying from the high end keeps overlapping bytes intact.
    for (std::size_t j = i; j-- > e;) ip[j + n] = ip[j];
    for (std::size_t j = e; j < e + n; ++j) ip[j] = 0;
  } else if (ellipsis >= 0) {
    return std::nullopt;  // "::" must stand for at least one group
  }
  return ip;
}

}  // namespace

std::optional<IPAddr> parseIP(std::string_view text) {
  IPAddr a;
  if (text.find(':') == std::string_view::npos) {
    auto v4 = parseIPv4(text);
    if (!v4) return std::nullopt;
    for (std::size_t k = 0; k < 4; ++k) a.bytes[k] = (*v4)[k];
    a.v4 = true;
    return a;
  }
  auto v6 = parseIPv6(text);
  if (!v6) return std::nullopt;
  a.bytes = *v6;
  return a;
}

std::string formatIPv4(std::span<const std::uint8_t, 4> b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

std::string formatIPv6(std::span<const std::uint8_t, 16> b) {
  bool mapped = true;
  for (std::size_t k = 0; k < 10; ++k) mapped = mapped && b[k] == 0;
  if (mapped && b[10] == 0xff && b[11] == 0xff) return "::ffff:" + formatIPv4(b.subspan<12, 4>());

  unsigned groups[8];
  for (std::size_t g = 0; g < 8; ++g) groups[g] = (static_cast<unsigned>(b[2 * g]) << 8) | b[2 * g + 1];
  int bestStart = -1, bestLen = 0;
  for (int g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    int start = g;
    while (g < 8 && groups[g] == 0) ++g;
    if (g - start > bestLen) {
      bestStart = start;
      bestLen = g - start;
    }
  }
  // A lone zero group is written as "0", not shortened.
  if (bestLen < 2) bestStart = -1;

  std::string out;
  char buf[8];
  for (int g = 0; g < 8; ++g) {
    if (g == bestStart) {
      out += "::";
      // The loop's own ++g steps over the last group of the run. 1:0:0:2:0:0:0:3 has its best run
      // at group 4, length 3, and gives "1:0:0:2::3".
      g += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", groups[g]);
    out += buf;
  }
  return out;
}

}  // namespace mx
