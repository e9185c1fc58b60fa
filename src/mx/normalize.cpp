// From a raw cell text to one canonical address. Plain ASCII entries, the great majority of real lists,
// take a path that lower-cases straight into the result string and checks it in place, so an accepted
// address costs one allocation (none when it fits the small-string buffer) and a rejected one none.

#include <array>

#include "mx/jsstr.h"
#include "mx/normalize.h"
#include "mx/normalize_host.h"
#include "mx/utf8.h"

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

bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool hasJSSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      if (isAsciiSpace(s[i])) return true;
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
      if (c == '<' || c == '>' || c == '@' || isAsciiSpace(c)) break;
      ++pos;
      continue;
    }
    const DecodedRune r = decodeRune(s, pos);
    if (r.valid && isJSSpace(r.cp)) break;
    pos += r.len;
  }
  return pos - start;
}

struct AsciiScan {
  bool ascii;            // no byte of 0x80 or above (the rest is meaningful only then)
  bool space;            // an ASCII white-space byte occurs
  size_t ats;            // number of "@"
  size_t firstAt;        // position of the first "@", or npos
  size_t firstNonLocal;  // position of the first byte outside the local-part set, or npos
};

// Lower-cases ASCII letters in place and gathers, in the same pass, what the address checks need.
AsciiScan lowerAsciiInPlace(std::string& s) {
  AsciiScan scan{true, false, 0, std::string::npos, std::string::npos};
  unsigned high = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned b = static_cast<unsigned char>(s[i]);
    high |= b;
    if (b - unsigned{'A'} < 26u) {
      b += 'a' - 'A';
      s[i] = static_cast<char>(b);
    }
    if (!kLocalByte[b] && scan.firstNonLocal == std::string::npos) scan.firstNonLocal = i;
    if (b == '@') {
      if (scan.ats++ == 0) scan.firstAt = i;
    } else if (b == ' ' || (b >= '\t' && b <= '\r')) {
      scan.space = true;
    }
  }
  scan.ascii = high < 0x80;
  return scan;
}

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
    if (front < 0x80 && back < 0x80 && !isAsciiSpace(s.front()) && !isAsciiSpace(s.back())) return s;
  }
  return jsTrim(s);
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

  std::string out(trimmed);
  const AsciiScan scan = lowerAsciiInPlace(out);
  size_t at = scan.firstAt;
  if (scan.ascii) {
    // One "@", not first or last; the local part ends at the first byte outside its set, which must be that
    // "@"; bytes are UTF-16 units; and the local part, being valid, holds no white space.
    if (scan.ats != 1 || at == 0 || at + 1 == out.size() || scan.firstNonLocal != at) return {};
    if (at > kMaxLocalUnits || out.size() > kMaxAddressUnits || scan.space) return {};
  } else {
    out = jsLower(trimmed);
    at = out.find('@');
    if (at == std::string::npos || out.find('@', at + 1) != std::string::npos) return {};
    if (at == 0 || at + 1 == out.size()) return {};
    const std::string_view local = std::string_view(out).substr(0, at);
    if (!matchesLocalPart(local) || local.size() > kMaxLocalUnits) return {};
    if (utf16Length(out) > kMaxAddressUnits) return {};
    if (hasJSSpace(std::string_view(out).substr(at + 1))) return {};
  }
  std::string_view domain = std::string_view(out).substr(at + 1);

  while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  std::string scratch;
  const auto converted = detail::toASCIIDomainView(domain, scratch);
  if (!converted || converted->empty() || converted->size() > kMaxDomainBytes) return {};
  if (countValidLabels(*converted, kMaxLabelBytes) < 2) return {};

  if (converted->data() == domain.data()) {
    out.resize(at + 1 + converted->size());  // the host is a prefix of the domain part already in place
  } else {
    out.resize(at + 1);
    out += *converted;
  }
  return out;
}

}  // namespace mx
