#include "mx/rules/providers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "mx/text/jsstr.h"

namespace mx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool asciiIEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Whether a JSON key names the field, ignoring letter case. The field names are ASCII; two non-ASCII
// letters fold onto ASCII ones (KELVIN SIGN onto k, LONG S onto s), so keys are folded before comparing.
bool keyIs(std::string_view key, std::string_view field) {
  if (asciiIEquals(key, field)) return true;
  bool ascii = true;
  for (const char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return false;
  std::string folded = unicodeLower(key);
  for (size_t pos; (pos = folded.find("\xC5\xBF")) != std::string::npos;) folded.replace(pos, 2, "s");
  return asciiIEquals(folded, field);
}

namespace {

// Whether a decimal text that is out of range is too small (rather than too large) for a double: the
// position of its first significant digit plus its exponent tells the magnitude.
bool decimalUnderflows(std::string_view s) {
  const size_t e = s.find_first_of("eE");
  const std::string_view mantissa = s.substr(0, e);
  long long exp10 = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = s.substr(e + 1);
    const bool neg = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
    for (const char c : ex) exp10 = exp10 < 100000000 ? exp10 * 10 + (c - '0') : exp10;
    if (neg) exp10 = -exp10;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;
  // digits before the point, counted from the first significant one (negative: zeros after the point)
  const long long lead =
      first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
  return lead + exp10 <= 0;
}

// A whole text as a 64-bit float: an optional sign, then a decimal number, "inf", "infinity" or "nan"
// (any case), or a hexadecimal mantissa with a binary exponent ("0x1.8p3"). Overflow does not parse;
// underflow gives zero.
std::optional<double> parseFloatText(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const std::string_view body = hex ? s.substr(2) : s;
  const size_t binaryExp = body.find_first_of("pP");
  // a hexadecimal mantissa needs its binary exponent; a decimal one cannot have one
  if (hex != (binaryExp != std::string_view::npos) || body[0] == '+' || body[0] == '-') return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v,
                                 hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ptr != body.data() + body.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    const bool tiny = hex ? binaryExp + 1 < body.size() && body[binaryExp + 1] == '-' : decimalUnderflows(body);
    if (!tiny) return std::nullopt;
    v = 0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

Error fieldError(std::string_view field, std::string_view what) {
  return Error{std::string(field) + ": " + std::string(what)};
}

Result<std::string> readText(const JSON& v, std::string_view field) {
  if (v.is_null()) return std::string();
  if (!v.is_string()) return std::unexpected(fieldError(field, "expected a text"));
  return v.get<std::string>();
}

Result<std::optional<bool>> readEnabled(const JSON& v) {
  if (v.is_null()) return std::optional<bool>();
  if (!v.is_boolean()) return std::unexpected(fieldError("enabled", "expected true, false or null"));
  return std::optional<bool>(v.get<bool>());
}

Result<std::vector<Pattern>> readPatternList(const JSON& v, std::string_view field) {
  std::vector<Pattern> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return std::unexpected(fieldError(field, "expected a list of patterns"));
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    auto p = readPattern(v[i]);
    if (!p) return std::unexpected(fieldError(field, "pattern " + std::to_string(i + 1) + ": " + p.error().message));
    out.push_back(std::move(*p));
  }
  return out;
}

// The text of the first usable key: present, not null, and for texts not empty; other values stringified.
std::string firstUsable(const JSON& obj, std::initializer_list<std::string_view> keys) {
  for (const std::string_view k : keys) {
    const auto it = obj.find(std::string(k));
    if (it == obj.end() || it->is_null()) continue;
    if (it->is_string()) {
      if (it->get_ref<const std::string&>().empty()) continue;
      return it->get<std::string>();
    }
    return jsString(*it);
  }
  return {};
}

void writePatternList(JSONWriter& w, const std::vector<Pattern>& list, std::string_view defaultMatch,
                      ProviderJSONOptions opt) {
  if (list.empty() && opt.nullEmptyLists) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& p : list) {
    if (opt.compact && (p.Match.empty() || p.Match == defaultMatch)) {
      w.string(p.Pattern);
    } else {
      writePattern(w, p);
    }
  }
  w.endArray();
}

}  // namespace

double ProviderID::Number() const {
  if (!Set) return kNaN;
  if (IsNum) return Num;
  const std::string_view t = jsTrim(Text);
  if (t.empty()) return 0;
  return parseFloatText(t).value_or(kNaN);
}

ProviderID numericID(double v) {
  return ProviderID{formatFixed(v), v, true, true};
}

ProviderID textID(std::string text) {
  return ProviderID{std::move(text), 0, false, true};
}

Result<ProviderID> readProviderID(const JSON& v) {
  if (v.is_null()) return ProviderID{};
  if (v.is_string()) return textID(v.get<std::string>());
  // A literal too large for a double is a damaged identifier: none, as when it is null.
  if (v.is_number()) return std::isfinite(v.get<double>()) ? numericID(v.get<double>()) : ProviderID{};
  return fail("id: expected a number, a text or null");
}

Result<Pattern> readPattern(const JSON& v) {
  if (v.is_string()) return Pattern{v.get<std::string>(), ""};
  if (v.is_null()) return Pattern{};
  if (!v.is_object()) return fail("expected a text or an object");
  return Pattern{firstUsable(v, {"pattern", "signature", "host"}), firstUsable(v, {"match", "matchType"})};
}

Result<Provider> readProvider(const JSON& v) {
  Provider p;
  if (v.is_null()) return p;
  if (!v.is_object()) return fail("expected an object");
  // Members are applied in document order, so a later key for the same field wins.
  for (const auto& [k, val] : v.items()) {
    if (keyIs(k, "id")) {
      auto id = readProviderID(val);
      if (!id) return std::unexpected(id.error());
      p.ID = std::move(*id);
    } else if (std::string* dst = keyIs(k, "name")       ? &p.Name
                                  : keyIs(k, "category") ? &p.Category
                                  : keyIs(k, "color")    ? &p.Color
                                  : keyIs(k, "notes")    ? &p.Notes
                                                         : nullptr) {
      auto text = readText(val, k);
      if (!text) return std::unexpected(text.error());
      if (!val.is_null()) *dst = std::move(*text);  // null leaves the field as it was
    } else if (keyIs(k, "enabled")) {
      auto e = readEnabled(val);
      if (!e) return std::unexpected(e.error());
      p.Enabled = *e;
    } else if (keyIs(k, "domains") || keyIs(k, "mxPatterns")) {
      const bool domains = keyIs(k, "domains");
      auto list = readPatternList(val, domains ? "domains" : "mxPatterns");
      if (!list) return std::unexpected(list.error());
      (domains ? p.Domains : p.MXPatterns) = std::move(*list);
    }
  }
  return p;
}

Result<std::vector<Provider>> readProviders(const JSON& v) {
  std::vector<Provider> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return fail("expected a JSON array of providers");
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    auto p = readProvider(v[i]);
    if (!p) return fail("provider " + std::to_string(i + 1) + ": " + p.error().message);
    out.push_back(std::move(*p));
  }
  return out;
}

Result<std::vector<Provider>> ParseProviders(std::string_view jsonText) {
  auto doc = parseJSON(jsonText);
  if (!doc) return std::unexpected(doc.error());
  return readProviders(*doc);
}

Result<rawProvider> readRawProvider(const JSON& v) {
  if (!v.is_object()) return fail("expected an object");
  rawProvider r;
  for (const auto& [k, val] : v.items()) {
    if (keyIs(k, "id")) {
      auto id = readProviderID(val);
      if (!id) return std::unexpected(id.error());
      r.ID = std::move(*id);
    } else if (keyIs(k, "name")) {
      r.Name = val;
    } else if (keyIs(k, "category")) {
      r.Category = val;
    } else if (keyIs(k, "color")) {
      r.Color = val;
    } else if (keyIs(k, "enabled")) {
      auto e = readEnabled(val);
      if (!e) return std::unexpected(e.error());
      r.Enabled = *e;
    } else if (keyIs(k, "domains")) {
      r.Domains = val;
    } else if (keyIs(k, "mxPatterns")) {
      r.MXPatterns = val;
    }
  }
  return r;
}

void writeProviderID(JSONWriter& w, const ProviderID& id) {
  if (!id.Set) {
    w.null();
  } else if (id.IsNum) {
    w.number(id.Num);
  } else {
    w.string(id.Text);
  }
}

void writePattern(JSONWriter& w, const Pattern& p) {
  w.beginObject();
  w.key("pattern");
  w.string(p.Pattern);
  if (!p.Match.empty()) {
    w.key("match");
    w.string(p.Match);
  }
  w.endObject();
}

void writeProvider(JSONWriter& w, const Provider& p, ProviderJSONOptions opt) {
  w.beginObject(opt.compact ? JSONWriter::Layout::OneLine : JSONWriter::Layout::Indented);
  w.key("id");
  writeProviderID(w, p.ID);
  w.key("name");
  w.string(p.Name);
  w.key("category");
  w.string(p.Category);
  if (!p.Color.empty()) {
    w.key("color");
    w.string(p.Color);
  }
  if (p.Enabled) {
    w.key("enabled");
    w.boolean(*p.Enabled);
  }
  w.key("domains");
  writePatternList(w, p.Domains, kMatchExact, opt);
  w.key("mxPatterns");
  writePatternList(w, p.MXPatterns, kMatchContains, opt);
  if (!p.Notes.empty()) {
    w.key("notes");
    w.string(p.Notes);
  }
  w.endObject();
}

void writeProviders(JSONWriter& w, std::span<const Provider> list, ProviderJSONOptions opt) {
  w.beginArray();
  for (const auto& p : list) writeProvider(w, p, opt);
  w.endArray();
}

std::string ProvidersJSON(std::span<const Provider> list, ProviderJSONOptions opt) {
  JSONWriter w;
  writeProviders(w, list, opt);
  return w.take();
}

std::string NormalizeMatchType(std::string_view m) {
  const std::string s = unicodeLower(jsTrim(m));
  if (s == "eq" || s == "exact" || s == "equals") return std::string(kMatchExact);
  if (s == "regex" || s == "regexp") return std::string(kMatchRegex);
  if (s == "suffix" || s == "endswith" || s == "ends-with" || s == "ends_with") return std::string(kMatchEndsWith);
  return std::string(kMatchContains);
}

namespace {
constexpr CategoryEntry kCategories[] = {
    {"mailbox", "Mailbox provider"},
    {"security", "Security gateway"},
    {"hosting", "Hosting"},
    {"isp", "ISP"},
    {"self-hosted", "Self-hosted"},
    {"forwarding", "Forwarding"},
    {"transactional", "Transactional"},
};
}  // namespace

std::span<const CategoryEntry> categories() {
  return kCategories;
}

bool isCategory(std::string_view key) {
  for (const auto& c : kCategories)
    if (c.key == key) return true;
  return false;
}

std::string catLabel(std::string_view key) {
  for (const auto& c : kCategories)
    if (c.key == key) return std::string(c.label);
  return std::string(key);
}

namespace {

constexpr std::string_view kTypePrefixes[] = {"contains:", "ends-with:", "exact:", "regex:"};

// The type prefix a line of the editor's text begins with, in any letter case; empty when none.
std::string_view typePrefix(std::string_view line) {
  const std::string lower = unicodeLower(line);
  for (const std::string_view prefix : kTypePrefixes) {
    if (lower.starts_with(prefix)) return prefix;
  }
  return {};
}

}  // namespace

std::string FormatPatterns(std::span<const Pattern> patterns, std::string_view defaultMatch) {
  std::string out;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (i > 0) out += "\r\n";
    const Pattern& p = patterns[i];
    const std::string_view match = p.Match.empty() ? defaultMatch : std::string_view(p.Match);
    // A pattern that itself begins like a type prefix keeps its type in front, or it would read back as
    // another pattern of another type.
    if (match != defaultMatch || !typePrefix(p.Pattern).empty()) {
      out += match;
      out += ": ";
    }
    out += p.Pattern;
  }
  return out;
}

std::vector<Pattern> ParsePatterns(std::string_view text, std::string_view defaultMatch) {
  std::vector<Pattern> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    const std::string_view line = jsTrim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    // The prefix test runs on a lower-cased copy, whose byte offsets may differ from the line's (some
    // capitals have longer or shorter lower-case forms); the colon is the same in both, so the pattern
    // is whatever follows the line's first colon.
    std::string match(defaultMatch);
    std::string_view pattern = line;
    if (const std::string_view prefix = typePrefix(line); !prefix.empty()) {
      match = prefix.substr(0, prefix.size() - 1);
      pattern = jsTrim(line.substr(line.find(':') + 1));
    }
    if (pattern.empty()) continue;
    out.push_back(Pattern{std::string(pattern), std::move(match)});
  }
  return out;
}

}  // namespace mx
