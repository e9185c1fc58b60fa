#include "mx/text/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

#include "mx/text/utf8.h"

namespace mx {

Result<Json> parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

bool jsonDepthWithin(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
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

Result<Json> parseJsonBounded(std::string_view text, size_t maxDepth) {
  if (!jsonDepthWithin(text, maxDepth)) return fail("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
  return parseJson(text);
}

std::optional<int64_t> jsonInt64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.get<uint64_t>());
  return std::nullopt;
}

std::string formatFixed(double v) {
  char buf[400];  // the longest fixed form of a double (DBL_MAX or the smallest subnormal) fits
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string formatJsonNumber(double v) {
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

std::string quoteJson(std::string_view s) {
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

void appendCompact(std::string& out, const Json& v, bool sortKeys) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      out += formatJsonNumber(v.get<double>());
      return;
    case Json::value_t::string:
      out += quoteJson(v.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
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
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      auto emit = [&](const std::string& k, const Json& e) {
        if (!first) out.push_back(',');
        first = false;
        out += quoteJson(k);
        out.push_back(':');
        appendCompact(out, e, sortKeys);
      };
      if (sortKeys) {
        std::map<std::string, const Json*> sorted;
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

std::string compactJson(const Json& value, bool sortKeys) {
  std::string out;
  appendCompact(out, value, sortKeys);
  return out;
}

}  // namespace mx
