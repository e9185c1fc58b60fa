/*
 * Trims, lower-cases and stringifies text, working through UTF-8 one code point at a time. The two
 * public lower-casing functions share one template that differs only in how it treats U+0130, and
 * look up non-ASCII code points by binary search in a table. An invalid byte is decoded as a
 * single unit, so trimming stops at it and lower-casing steps past it.
 */
#include "mx/text/jsstr.h"

#include <algorithm>
#include <cmath>

#include "mx/text/utf8.h"

namespace mx {

namespace {

// One table row. simpleLower needs the rows in ascending order of from.
struct LowerPair {
  char32_t from;
  char32_t to;
};
#include "unicode_lower_table.inc"

// Decodes the code point that ends at byte end (exclusive), or reports an invalid last byte.
DecodedRune lastRune(std::string_view s, size_t end) {
  // A UTF-8 sequence is at most 4 bytes; try the longest valid one that ends exactly at end.
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    // For a text ending in U+3000 (E3 80 80), lengths 1 and 2 start on a continuation byte and
    // fail, and length 3 matches. Comparing r.len rejects a sequence that stops short of end or
    // runs past it.
    const DecodedRune r = decodeRune(s, end - len);
    if (r.valid && r.len == len) return r;
  }
  return {kReplacementChar, 1, false};
}

template <bool kJsRule>
std::string lowerImpl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    const DecodedRune r = decodeRune(s, i);
    i += r.len;
    // Handled ahead of simpleLower, which can give back only one code point.
    if (kJsRule && r.cp == 0x130) {
      out += "i\xCC\x87";  // U+0069 U+0307
      continue;
    }
    appendRune(out, simpleLower(r.cp));
  }
  return out;
}

}  // namespace

bool isJSSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view jsTrim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const DecodedRune r = decodeRune(s, begin);
    if (!r.valid || !isJSSpace(r.cp)) break;
    begin += r.len;
  }
  size_t end = s.size();
  // Bounded by begin, so a text of nothing but white space gives an empty view.
  while (end > begin) {
    const DecodedRune r = lastRune(s, end);
    if (!r.valid || !isJSSpace(r.cp)) break;
    end -= r.len;
  }
  return s.substr(begin, end - begin);
}

char32_t simpleLower(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  const auto* end = std::end(kLowerTable);
  const auto* it =
      std::lower_bound(std::begin(kLowerTable), end, cp, [](const LowerPair& p, char32_t c) { return p.from < c; });
  // lower_bound stops at the first row not below cp, which may belong to a larger code point;
  // without an exact match cp is returned unchanged.
  return it != end && it->from == cp ? it->to : cp;
}

std::string unicodeLower(std::string_view s) {
  return lowerImpl<false>(s);
}

std::string jsLower(std::string_view s) {
  return lowerImpl<true>(s);
}

std::string jsString(const JSON& value) {
  switch (value.type()) {
    case JSON::value_t::null:
      return "";
    case JSON::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float:
      // A literal too large for a double is a damaged value, no text to show.
      return std::isfinite(value.get<double>()) ? formatFixed(value.get<double>()) : "";
    case JSON::value_t::string:
      return value.get<std::string>();
    default:
      // With sorted keys, objects that differ only in member order give the same text.
      return compactJSON(value, true);
  }
}

}  // namespace mx
