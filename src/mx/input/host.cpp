// The host steps of address normalisation: the WHATWG host parser's cut, port, percent-decoding,
// forbidden code points and IPv4 forms, with Punycode for non-ASCII labels. No IDNA mapping table is
// applied: lower-casing and the three alternative full stops are the only mapping.

#include "mx/input/host.h"

#include <array>
#include <cstdint>
#include <limits>

#include "mx/input/punycode.h"
#include "mx/text/jsstr.h"

namespace mx {

namespace {

constexpr uint32_t kMaxPort = 65535;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isASCIIDigit(char c) {
  return c >= '0' && c <= '9';
}

// What the host steps need to know of a byte, gathered in one pass over the host.
enum HostByte : uint8_t {
  kCutByte = 1,    // "/", "?", "#", "\\": the host ends before it
  kForbidden = 2,  // a WHATWG forbidden domain code point (all of them are ASCII); ":" among them
  kPercent = 4,
  kNonASCII = 8,
  kUpper = 16,
};

constexpr std::array<uint8_t, 256> kHostByte = [] {
  std::array<uint8_t, 256> t{};
  for (size_t b = 0; b <= 0x20; ++b) t[b] = kForbidden;
  for (const char c : std::string_view("#%/:<>?@[\\]^|")) t[static_cast<unsigned char>(c)] = kForbidden;
  t[0x7F] = kForbidden;
  for (const char c : std::string_view("/?#\\")) t[static_cast<unsigned char>(c)] |= kCutByte;
  t['%'] |= kPercent;
  for (size_t b = 0x80; b <= 0xFF; ++b) t[b] = kNonASCII;
  for (size_t b = 'A'; b <= 'Z'; ++b) t[b] = kUpper;
  return t;
}();

uint8_t hostBytes(std::string_view s) {
  uint8_t seen = 0;
  for (const char c : s) seen |= kHostByte[static_cast<unsigned char>(c)];
  return seen;
}

// Cuts a written port off host; false when the port is not a number up to 65535.
bool cutPort(std::string_view& host) {
  if (!host.empty() && host.front() == '[') return true;  // rejected by the caller
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return true;
  uint32_t port = 0;
  for (const char c : host.substr(colon + 1)) {
    if (!isASCIIDigit(c)) return false;
    port = port * 10 + static_cast<uint32_t>(c - '0');
    if (port > kMaxPort) return false;  // also stops before the value could wrap
  }
  host = host.substr(0, colon);
  return true;
}

// U+3002, U+FF0E and U+FF61 become ".". UTF-8 is self-synchronising, so matching their byte sequences
// finds exactly the characters a decoder would see, invalid bytes around them notwithstanding.
std::string unifyFullStops(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") || rest.starts_with("\xEF\xBD\xA1")) {
      out.push_back('.');
      i += 3;
    } else {
      out.push_back(s[i]);
      ++i;
    }
  }
  return out;
}

bool hasNonASCIIByte(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Labels holding non-ASCII characters become "xn--" plus their Punycode; nullopt when one cannot.
std::optional<std::string> encodeLabels(std::string_view host) {
  std::string out;
  out.reserve(host.size() + 8);
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (hasNonASCIIByte(label)) {
      const auto encoded = punycodeEncode(label);
      if (!encoded) return std::nullopt;
      out += "xn--";
      out += *encoded;
    } else {
      out += label;
    }
    if (dot == std::string_view::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  return out;
}

}  // namespace

namespace detail {

std::optional<std::string_view> toASCIIDomainView(std::string_view domain, std::string& scratch) {
  size_t end = 0;
  uint8_t seen = 0;
  for (; end < domain.size(); ++end) {
    const uint8_t kind = kHostByte[static_cast<unsigned char>(domain[end])];
    if (kind & kCutByte) break;
    seen |= kind;
  }
  std::string_view host = domain.substr(0, end);
  if (seen & kForbidden) {  // a port can only be there when a ":" was seen
    if (!cutPort(host)) return std::nullopt;
    seen = hostBytes(host);
  }
  if (host.empty() || host.front() == '[') return std::nullopt;

  std::string_view result = host;
  if (seen & (kPercent | kNonASCII)) {
    const std::string decoded = (seen & kPercent) ? percentDecode(host) : std::string(host);
    scratch = jsLower(unifyFullStops(decoded));  // an invalid byte becomes U+FFFD here
    if (hostBytes(scratch) & kForbidden) return std::nullopt;
    // A replacement character stands for text that was lost in decoding: Punycode would make another,
    // wrong domain of it, so it is no domain to look up.
    if (scratch.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
    if (hasNonASCIIByte(scratch)) {
      auto encoded = encodeLabels(scratch);
      if (!encoded) return std::nullopt;
      scratch = std::move(*encoded);
    }
    result = scratch;
  } else if (seen & kForbidden) {
    return std::nullopt;
  } else if (seen & kUpper) {
    scratch.assign(host);
    for (char& c : scratch) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    result = scratch;
  }

  if (endsInNumber(result)) {
    auto ipv4 = parseWhatwgIPv4(result);
    if (!ipv4) return std::nullopt;
    scratch = std::move(*ipv4);
    result = scratch;
  }
  return result;
}

}  // namespace detail

std::string toASCIIDomain(std::string_view domain) {
  std::string scratch;
  const auto result = detail::toASCIIDomainView(domain, scratch);
  return result ? std::string(*result) : std::string();
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool endsInNumber(std::string_view asciiDomain) {
  std::string_view s = asciiDomain;
  if (s.empty()) return false;  // a single empty part
  if (s.back() == '.') s.remove_suffix(1);
  const size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  // Both numeric forms begin with a digit; most hosts end in a letter and are done here.
  if (last.empty() || !isASCIIDigit(last.front())) return false;
  bool digits = true;
  for (const char c : last) digits &= isASCIIDigit(c);
  return digits || parseIPv4Number(last).has_value();
}

std::optional<uint64_t> parseIPv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  uint64_t radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (const char c : part) {
    const int digit = hexValue(c);
    if (digit < 0 || static_cast<uint64_t>(digit) >= radix) return std::nullopt;
    const auto d = static_cast<uint64_t>(digit);
    if (value > (std::numeric_limits<uint64_t>::max() - d) / radix) return std::nullopt;
    value = value * radix + d;
  }
  return value;
}

std::optional<std::string> parseWhatwgIPv4(std::string_view asciiDomain) {
  std::string_view s = asciiDomain;
  if (s.size() > 1 && s.back() == '.') s.remove_suffix(1);  // a trailing empty part, when not the only one
  std::array<uint64_t, 4> parts{};
  size_t n = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    if (n == parts.size()) return std::nullopt;
    const auto value = parseIPv4Number(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!value) return std::nullopt;
    parts[n++] = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    if (parts[i] > 255) return std::nullopt;
  }
  if (parts[n - 1] >= (uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  uint64_t address = parts[n - 1];
  for (size_t i = 0; i + 1 < n; ++i) address += parts[i] << (8 * (3 - i));

  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

}  // namespace mx
