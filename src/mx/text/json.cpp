#include "mx/text/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

#include "mx/text/utf8.h"

namespace mx {

namespace detail {

namespace {

// Whether the token is one JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJSONNumber(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// REQUIRES: isJSONNumber(literal). Whether it lies beyond the largest double (1e400); one below the
// smallest (1e-400) reads as 0 and is no trouble.
bool overflowsDouble(std::string_view literal) {
  double v = 0;
  // from_chars reports the same error for too large and too small, so the code below has to tell
  // them apart.
  if (std::from_chars(literal.data(), literal.data() + literal.size(), v).ec != std::errc::result_out_of_range)
    return false;
  // The power of ten of the first significant digit tells which side: the digits before the point
  // (leading zeros left out), or minus the zeros after it, plus the exponent.
  const size_t e = std::min(literal.find_first_of("eE"), literal.size());
  const size_t sign = literal.front() == '-' ? 1 : 0;
  const std::string_view mantissa = literal.substr(sign, e - sign);
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t firstDigit = mantissa.find_first_not_of("0.");
  if (firstDigit == std::string_view::npos) return false;  // zero is never out of range
  // "123.4" gives 3 and "0.001" gives -2; with its exponent, "1e400" reaches 1 + 400 = 401 and
  // counts as an overflow.
  long long power =
      firstDigit < point ? static_cast<long long>(point - firstDigit) : -static_cast<long long>(firstDigit - point - 1);
  if (e < literal.size()) {
    long long exponent = 0;
    const std::string_view digits = literal.substr(e + 1);
    const bool negative = digits.front() == '-';
    for (const char c : digits) {
      // The cap keeps an exponent of any length from overflowing the integer while leaving it far
      // out of range.
      if (c >= '0' && c <= '9') exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    power += negative ? -exponent : exponent;
  }
  return power > 0;
}

}  // namespace

NumberOverflows findNumberOverflows(std::string_view text) {
  NumberOverflows found;
  size_t ordinal = 0, copied = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {  // skip the string, escapes included
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    // Outside strings, a valid document has a sign or digit only where a number literal starts.
    const size_t start = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == 'e' ||
                               text[i] == 'E' || text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    const std::string_view literal = text.substr(start, i - start);
    if (isJSONNumber(literal) && overflowsDouble(literal)) {
      found.literals.emplace_back(ordinal, std::string(literal));
      found.patched.append(text.substr(copied, start - copied));
      found.patched.push_back('0');
      copied = i;
    }
    ++ordinal;
  }
  if (!found.literals.empty()) found.patched.append(text.substr(copied));
  return found;
}

}  // namespace detail

Result<JSON> parseJSON(std::string_view text) {
  JSON result;
  nlohmann::detail::json_sax_dom_parser<JSON> dom(result, true);  // a parse error throws, as parse() does
  try {
    if (!saxParseJSON(text, dom)) return fail("invalid JSON document");
    return result;
  } catch (const JSON::exception& e) {
    return fail(e.what());
  }
}

// Counts open brackets in a loop, so deep input costs no stack. "[[1]]" passes with maxDepth 2 and
// fails with 1. Whether brackets match is left to the parser.
bool jsonDepthWithin(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Result<JSON> parseJSONBounded(std::string_view text, size_t maxDepth) {
  if (!jsonDepthWithin(text, maxDepth)) return fail("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
  return parseJSON(text);
}

std::optional<int64_t> jsonInt64(const JSON& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.get<uint64_t>());
  return std::nullopt;
}

std::string formatFixed(double v) {
  char buf[400];  // the longest fixed form of a double (DBL_MAX or the smallest subnormal) fits
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 0.1 stays "0.1".
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string formatJSONNumber(double v) {
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // "1e-07" becomes "1e-7"; positive exponents keep their form ("1e+21")
    const size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  return formatFixed(v);
}

std::string quoteJSON(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const DecodedRune r = decodeRune(s, i);
    i += r.len;
    const char32_t c = r.cp;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x2028 || c == 0x2029) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    } else {
      appendRune(out, c);
    }
  }
  out.push_back('"');
  return out;
}

namespace {

void appendCompact(std::string& out, const JSON& v, bool sortKeys) {
  switch (v.type()) {
    case JSON::value_t::null:
      out += "null";
      return;
    case JSON::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float:
      out += std::isfinite(v.get<double>()) ? formatJSONNumber(v.get<double>()) : "null";
      return;
    case JSON::value_t::string:
      out += quoteJSON(v.get_ref<const std::string&>());
      return;
    case JSON::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        appendCompact(out, e, sortKeys);
      }
      out.push_back(']');
      return;
    }
    case JSON::value_t::object: {
      out.push_back('{');
      bool first = true;
      auto emit = [&](const std::string& k, const JSON& e) {
        if (!first) out.push_back(',');
        first = false;
        out += quoteJSON(k);
        out.push_back(':');
        appendCompact(out, e, sortKeys);
      };
      if (sortKeys) {
        std::map<std::string, const JSON*> sorted;
        for (const auto& [k, e] : v.items()) sorted[k] = &e;
        for (const auto& [k, e] : sorted) emit(k, *e);
      } else {
        for (const auto& [k, e] : v.items()) emit(k, e);
      }
      out.push_back('}');
      return;
    }
    default:
      out += "null";
      return;  // binary and discarded values do not occur in parsed documents
  }
}

}  // namespace

std::string compactJSON(const JSON& value, bool sortKeys) {
  std::string out;
  appendCompact(out, value, sortKeys);
  return out;
}

}  // namespace mx
