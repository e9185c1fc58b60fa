#include "mx/text/json_raw.h"

#include "mx/text/json.h"

namespace mx {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// REQUIRES: s[i] is the opening quote of a string of valid JSON. Gives the position after the closing quote.
size_t skipString(std::string_view s, size_t i) {
  for (++i; i < s.size() && s[i] != '"'; ++i)
    if (s[i] == '\\') ++i;
  return i + 1;
}

// REQUIRES: a valid JSON value starts at i. Gives the position after it.
size_t skipValue(std::string_view s, size_t i) {
  if (s[i] == '"') return skipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    size_t depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = skipString(s, i);
        continue;
      }
      ++i;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) break;
    }
    return i;
  }
  while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

}  // namespace

std::optional<std::vector<RawMember>> rawObjectMembers(std::string_view text) {
  // Validate with the real parser first; the scan below then only has to find the boundaries.
  const auto doc = parseJSONBounded(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  std::vector<RawMember> out;
  const size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // the parser skips a byte-order mark
  size_t i = skipSpace(text, start) + 1;                          // past '{'
  for (;;) {
    i = skipSpace(text, i);
    if (text[i] == '}') break;
    const size_t keyEnd = skipString(text, i);
    const auto key = parseJSON(text.substr(i, keyEnd - i));
    if (!key) return std::nullopt;
    i = skipSpace(text, skipSpace(text, keyEnd) + 1);  // past ':'
    const size_t valueEnd = skipValue(text, i);
    out.push_back(RawMember{key->get<std::string>(), text.substr(i, valueEnd - i)});
    i = skipSpace(text, valueEnd);
    if (text[i] == ',') ++i;
  }
  return out;
}

}  // namespace mx
