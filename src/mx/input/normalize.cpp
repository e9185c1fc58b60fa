// From a raw cell text to one canonical address. Plain ASCII entries, the great majority of real lists,
// take a path that checks the text where it lies, then lower-cases it straight into the result string and
// finishes the domain there: an accepted address costs the one allocation of its result (none when it fits
// the small-string buffer), an entry rejected before its domain is converted none.

#include <array>

#include "mx/input/host.h"
#include "mx/input/normalize.h"
#include "mx/text/jsstr.h"
#include "mx/text/utf8.h"

namespace mx {

namespace {

constexpr size_t kMaxAddressUnits = 254;
constexpr size_t kMaxLocalUnits = 64;
constexpr size_t kMaxDomainBytes = 253;
constexpr size_t kMaxLabelBytes = 63;

constexpr std::array<bool, 256> kLocalByte = [] {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = true;
  for (const char c : std::string_view(".!#$%&'*+/=?^_`{|}~-")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

constexpr bool isLabelEdge(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isASCIISpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool hasJSSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      if (isASCIISpace(s[i])) return true;
      ++i;
      continue;
    }
    const DecodedRune r = decodeRune(s, i);
    if (r.valid && isJSSpace(r.cp)) return true;
    i += r.len;
  }
  return false;
}

bool startsWithMailto(std::string_view s) {
  constexpr std::string_view kPrefix = "mailto:";
  if (s.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// Advances pos over characters other than "<", ">", "@" and white space; returns how many bytes it passed.
size_t skipAngleRun(std::string_view s, size_t& pos) {
  const size_t start = pos;
  while (pos < s.size()) {
    const char c = s[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == '<' || c == '>' || c == '@' || isASCIISpace(c)) break;
      ++pos;
      continue;
    }
    const DecodedRune r = decodeRune(s, pos);
    if (r.valid && isJSSpace(r.cp)) break;
    pos += r.len;
  }
  return pos - start;
}

// What the plain-ASCII checks need to know of a byte of the raw candidate (before lower-casing).
enum AddressByte : uint8_t {
  kLocalOk = 1,  // in the local-part set once lower-cased
  kSpaceByte = 2,
  kHighByte = 4,  // 0x80 or above: the text needs the full Unicode path
};

constexpr std::array<uint8_t, 256> kAddressByte = [] {
  std::array<uint8_t, 256> t{};
  for (size_t b = 0; b < 256; ++b) {
    if (kLocalByte[b]) t[b] = kLocalOk;
  }
  for (size_t b = 'A'; b <= 'Z'; ++b) t[b] = kLocalOk;
  for (const char c : std::string_view(" \t\n\v\f\r")) t[static_cast<unsigned char>(c)] = kSpaceByte;
  for (size_t b = 0x80; b < 256; ++b) t[b] = kHighByte;
  return t;
}();

// Checks every label of a dotted name against the label pattern and maxLabel bytes in one pass; gives the
// number of labels, or 0 when one fails.
size_t countValidLabels(std::string_view name, size_t maxLabel) {
  size_t labels = 1, len = 0;
  char prev = '.';
  for (const char c : name) {
    if (c == '.') {
      if (len == 0 || prev == '-') return 0;
      ++labels;
      len = 0;
    } else if (isLabelEdge(c) || (c == '-' && len > 0)) {
      if (++len > maxLabel) return 0;
    } else {
      return 0;
    }
    prev = c;
  }
  return len == 0 || prev == '-' ? 0 : labels;
}

// jsTrim, without decoding when both ends are visibly not white space.
std::string_view trimSpace(std::string_view s) {
  if (!s.empty()) {
    const auto front = static_cast<unsigned char>(s.front()), back = static_cast<unsigned char>(s.back());
    if (front < 0x80 && back < 0x80 && !isASCIISpace(s.front()) && !isASCIISpace(s.back())) return s;
  }
  return jsTrim(s);
}

// The domain part without its trailing full stops: "." and the three that the host steps read as "."
// (U+3002, U+FF0E, U+FF61), so that "x.com\u3002" is the same address as "x.com.".
std::string_view withoutTrailingFullStops(std::string_view domain) {
  for (;;) {
    if (domain.ends_with('.')) {
      domain.remove_suffix(1);
    } else if (domain.ends_with("\xE3\x80\x82") || domain.ends_with("\xEF\xBC\x8E") ||
               domain.ends_with("\xEF\xBD\xA1")) {
      domain.remove_suffix(3);
    } else {
      return domain;
    }
  }
}

}  // namespace

std::optional<std::string_view> findAngleAddress(std::string_view s) {
  for (size_t lt = s.find('<'); lt != std::string_view::npos; lt = s.find('<', lt + 1)) {
    size_t pos = lt + 1;
    if (skipAngleRun(s, pos) == 0 || pos >= s.size() || s[pos] != '@') continue;
    ++pos;
    if (skipAngleRun(s, pos) == 0 || pos >= s.size() || s[pos] != '>') continue;
    return s.substr(lt + 1, pos - lt - 1);
  }
  return std::nullopt;
}

bool matchesLocalPart(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!kLocalByte[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

bool matchesDomainLabel(std::string_view s) {
  return s.find('.') == std::string_view::npos && countValidLabels(s, s.size()) == 1;
}

std::optional<std::string_view> ExtractEmailCandidate(std::string_view raw) {
  std::string_view s = trimSpace(raw);
  if (s.empty()) return std::nullopt;
  // Only ASCII letters lower-case to the letters of "mailto:", so the prefix test needs no full lower-casing.
  if (startsWithMailto(s)) s = jsTrim(s.substr(7));
  if (const auto inner = findAngleAddress(s)) s = *inner;
  if (!s.empty() && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\''))) {
    s = s.size() == 1 ? std::string_view() : jsTrim(s.substr(1, s.size() - 2));
  }
  if (s.empty()) return std::nullopt;
  return s;
}

std::string NormalizeEmail(std::string_view raw) {
  const auto candidate = ExtractEmailCandidate(raw);
  if (!candidate) return {};
  const std::string_view trimmed = trimSpace(*candidate);

  // Lower-casing neither makes nor removes an "@", so the one "@" and the two non-empty sides can be
  // found before it.
  size_t at = trimmed.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == trimmed.size()) return {};
  if (trimmed.find('@', at + 1) != std::string_view::npos) return {};

  uint8_t localAll = 0xFF, seen = 0;
  for (const char c : trimmed.substr(0, at)) {
    const uint8_t kind = kAddressByte[static_cast<unsigned char>(c)];
    localAll &= kind;
    seen |= kind;
  }
  for (const char c : trimmed.substr(at + 1)) seen |= kAddressByte[static_cast<unsigned char>(c)];

  std::string out;
  if (!(seen & kHighByte)) {
    // Plain ASCII: bytes are UTF-16 units, and a valid local part holds no white space.
    if (!(localAll & kLocalOk) || at > kMaxLocalUnits || trimmed.size() > kMaxAddressUnits) return {};
    if (seen & kSpaceByte) return {};
    out.assign(trimmed);  // the result's own buffer: the domain is checked and converted in place
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
  } else {
    // Lower-casing may change the local part (the Kelvin sign becomes "k") and the lengths.
    out = jsLower(trimmed);
    const size_t lowerAt = out.find('@');
    const std::string_view local = std::string_view(out).substr(0, lowerAt);
    if (!matchesLocalPart(local) || local.size() > kMaxLocalUnits) return {};
    if (utf16Length(out) > kMaxAddressUnits) return {};
    if (hasJSSpace(std::string_view(out).substr(lowerAt + 1))) return {};
    at = lowerAt;
  }
  std::string_view domain = std::string_view(out).substr(at + 1);

  domain = withoutTrailingFullStops(domain);
  std::string scratch;
  const auto converted = detail::toASCIIDomainView(domain, scratch);
  if (!converted || converted->empty() || converted->size() > kMaxDomainBytes) return {};
  if (countValidLabels(*converted, kMaxLabelBytes) < 2) return {};
  // Punycode lengthens a domain: the address is held to its limit in the form it is given out, so that
  // the result normalises to itself.
  if (at + 1 + converted->size() > kMaxAddressUnits) return {};

  if (converted->data() == domain.data()) {
    out.resize(at + 1 + converted->size());  // the host is a prefix of the domain part already in place
  } else {
    out.resize(at + 1);
    out += *converted;
  }
  return out;
}

}  // namespace mx
