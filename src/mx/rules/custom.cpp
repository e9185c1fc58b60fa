#include "mx/rules/custom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "mx/text/iso_time.h"
#include "mx/text/json_writer.h"
#include "mx/text/jsstr.h"
#include "mx/text/utf8.h"
#include "platform/random.h"

namespace mx {

namespace {

constexpr std::string_view kNotJSON = "File is not valid JSON.";
constexpr std::string_view kNotArray = "Expected a JSON array of providers.";

// The format must hold exactly one %llu, which the cast matches on every platform; text beyond 63
// characters would be cut.
std::string entryMessage(const char* format, size_t position) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, static_cast<unsigned long long>(position));
  return buf;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$
bool validColor(std::string_view c) {
  // The length test comes first, so c[0] is never read from an empty text.
  if ((c.size() != 4 && c.size() != 7) || c[0] != '#') return false;
  for (const char ch : c.substr(1))
    if (!isHex(ch)) return false;
  return true;
}

// A provider record in the tolerant form, as its JSON text would read back: texts as valid UTF-8, a
// number identifier that JSON cannot hold (NaN, infinities) as none.
rawProvider rawFrom(const Provider& p) {
  rawProvider raw;
  if (p.ID.Set && p.ID.IsNum) {
    if (std::isfinite(p.ID.Num)) raw.ID = numericID(p.ID.Num);
  } else if (p.ID.Set) {
    raw.ID = textID(toValidUTF8(p.ID.Text));
  }
  raw.Name = toValidUTF8(p.Name);
  raw.Category = toValidUTF8(p.Category);
  raw.Color = toValidUTF8(p.Color);
  raw.Enabled = p.Enabled;
  return raw;
}

}  // namespace

// A list never holds one identifier twice: a repeated one is replaced by a new identifier.
void keepUnique(Provider& p, std::unordered_set<std::string>& seen) {
  while (!seen.insert(p.ID.Text).second) p.ID = textID(NewID());
}

std::string NewID() {
  std::array<std::uint8_t, 16> b{};
  if (!platform::randomBytes(b)) {
    // The system source practically never fails; the library's device is the next best source.
    std::random_device rd;
    for (auto& x : b) x = static_cast<std::uint8_t>(rd());
  }
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become binary
  // 10, the variant: 0xFF turns into 0x4F and 0xBF respectively. The other 122 bits stay random.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0Fu) | 0x40u);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3Fu) | 0x80u);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "c-";
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const unsigned v = b[i];
    out += kHex[v >> 4];
    out += kHex[v & 0xF];
  }
  return out;
}

std::string truncRunes(std::string_view s, size_t max) {
  // Advancing by whole decoded runes means the cut never falls inside a multi-byte character; a
  // text shorter than max is returned whole.
  size_t pos = 0;
  for (size_t n = 0; pos < s.size() && n < max; ++n) pos += decodeRune(s, pos).len;
  return std::string(s.substr(0, pos));
}

std::vector<Pattern> loosePatterns(const JSON& v) {
  std::vector<Pattern> out;
  if (v.is_array()) {
    for (const auto& e : v)
      if (auto p = readPattern(e)) out.push_back(std::move(*p));
  } else if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find_first_of("\n,", start), text.size());
      if (end > start) out.push_back(Pattern{text.substr(start, end - start), ""});
      start = text.find_first_not_of("\n,", end);
      if (start == std::string::npos) break;
    }
  }
  return out;
}

std::vector<Pattern> cleanPatterns(std::span<const Pattern> list, std::string_view defaultMatch) {
  std::vector<Pattern> out;
  for (const Pattern& p : list) {
    const std::string_view text = jsTrim(p.Pattern);
    if (text.empty()) continue;
    out.push_back(Pattern{toValidUTF8(text),
                          p.Match.empty() ? std::string(defaultMatch) : NormalizeMatchType(toValidUTF8(p.Match))});
  }
  return out;
}

Result<Provider> normalizeOne(const rawProvider& raw, size_t position) {
  return normalizeEntry(raw, loosePatterns(raw.Domains), loosePatterns(raw.MXPatterns), position);
}

Result<Provider> normalizeEntry(const rawProvider& raw, std::span<const Pattern> domains,
                                std::span<const Pattern> mxPatterns, size_t position) {
  Provider p;
  // Trimmed again after the cut, which may end on white space: a name normalises to itself.
  p.Name = std::string(jsTrim(truncRunes(jsTrim(jsString(raw.Name)), kMaxNameRunes)));
  if (p.Name.empty()) return fail(entryMessage("Entry %llu is missing a name.", position));

  // jsTrim yields a view into the temporary made by jsString, so the text must be copied within
  // this same statement.
  p.Category = std::string(jsTrim(jsString(raw.Category)));
  if (!isCategory(p.Category)) p.Category = "mailbox";  // also the empty text

  p.Color = std::string(jsTrim(jsString(raw.Color)));
  if (!validColor(p.Color)) p.Color = std::string(kDefaultColor);

  // Numeric identifiers become text here, so later comparisons need only look at ID.Text. A
  // missing or empty one gets a fresh identifier, which differs on each call.
  p.ID = raw.ID.Set && !raw.ID.Text.empty() ? textID(raw.ID.Text) : textID(NewID());
  p.Enabled = raw.Enabled.value_or(true);
  p.Domains = cleanPatterns(domains, kMatchExact);
  p.MXPatterns = cleanPatterns(mxPatterns, kMatchContains);
  return p;
}

NormalizedProviders NormalizeCustomProviders(std::string_view jsonText) {
  const auto doc = parseJSONBounded(jsonText);
  if (!doc) return NormalizedProviders{false, {}, {std::string(kNotJSON)}};
  return NormalizeParsedProviders(*doc);
}

NormalizedProviders NormalizeParsedProviders(const JSON& doc) {
  NormalizedProviders out;
  auto complain = [&out](std::string message) {
    out.ok = false;
    out.messages.push_back(std::move(message));
  };
  const JSON* list = nullptr;
  if (doc.is_object()) {
    for (const char* key : {"customProviders", "providers", "rules"}) {
      const auto it = doc.find(key);
      if (it != doc.end() && !it->is_null()) {
        list = &*it;
        break;
      }
    }
    if (list == nullptr) return out;  // nothing to import, and nothing wrong
  } else {
    list = &doc;
  }
  if (!list->is_array()) {
    complain(std::string(kNotArray));
    return out;
  }
  out.listFound = true;

  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < list->size(); ++i) {
    const size_t position = i + 1;
    const auto raw = readRawProvider((*list)[i]);
    if (!raw) {
      complain(entryMessage("Entry %llu is not an object.", position));
      continue;
    }
    auto p = normalizeOne(*raw, position);
    if (!p) {
      complain(std::move(p.error().message));
      continue;
    }
    keepUnique(*p, seen);
    out.providers.push_back(std::move(*p));
  }
  return out;
}

std::vector<Provider> NormalizeList(std::span<const Provider> list) {
  std::vector<Provider> out;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    const Provider& in = list[i];
    auto p = normalizeEntry(rawFrom(in), in.Domains, in.MXPatterns, i + 1);
    // An entry whose name is empty after trimming is dropped silently.
    if (!p) continue;
    keepUnique(*p, seen);
    out.push_back(std::move(*p));
  }
  return out;
}

std::vector<Provider> MergeCustom(std::span<const Provider> existing, std::span<const Provider> incoming,
                                  bool replace) {
  std::vector<Provider> in = NormalizeList(incoming);
  if (replace) return in;
  std::vector<Provider> out = NormalizeList(existing);
  // Positions by identifier (unique in a normalised list), so a large import is one pass, not a search of
  // the whole list per provider.
  std::unordered_map<std::string, size_t> at;
  at.reserve(out.size() + in.size());
  for (size_t i = 0; i < out.size(); ++i) at.emplace(out[i].ID.Text, i);
  for (Provider& p : in) {
    auto [it, fresh] = at.try_emplace(p.ID.Text, out.size());
    if (fresh) {
      out.push_back(std::move(p));
    } else {
      out[it->second] = std::move(p);
    }
  }
  return out;
}

CustomImport ImportCustom(std::span<const Provider> current, std::string_view fileText, bool replace) {
  NormalizedProviders read = NormalizeCustomProviders(fileText);
  CustomImport out;
  out.Accepted = read.providers.size();
  out.Messages = std::move(read.messages);
  // Without this test, a file with no accepted entry would empty the list when replace is set. In
  // that case the current list is copied as it is, not normalised.
  out.Providers = out.Accepted > 0 ? MergeCustom(current, read.providers, replace)
                                   : std::vector<Provider>(current.begin(), current.end());
  return out;
}

std::string ImportSummary(const CustomImport& result) {
  return ImportSummary(result.Accepted, result.Providers.size(), result.Messages.size());
}

std::string ImportSummary(size_t accepted, size_t total, size_t skipped) {
  std::string text =
      "Imported " + std::to_string(accepted) + " custom providers (" + std::to_string(total) + " total).";
  if (skipped > 0) text += " " + std::to_string(skipped) + " entries were skipped.";
  return text;
}

std::string ExportSummary(size_t count) {
  return "Exported " + std::to_string(count) + " custom providers.";
}

Result<std::string> ExportPayload(std::span<const Provider> list) {
  return ExportPayload(list, std::chrono::system_clock::now());
}

Result<std::string> ExportPayload(std::span<const Provider> list, std::chrono::system_clock::time_point now) {
  const std::vector<Provider> normalized = NormalizeList(list);
  JSONWriter w(2);
  w.beginObject();
  w.key("customProviders");
  writeProviders(w, normalized, {.nullEmptyLists = true});
  w.key("exportedAt");
  w.string(isoTime(now));
  w.key("product");
  w.string("tarnwick");
  w.key("version");
  w.integer(1);
  w.endObject();
  return w.take();
}

std::string MXSuffix(std::string_view host) {
  std::string lowered = unicodeLower(host);
  std::string_view h = lowered;
  while (!h.empty() && h.back() == '.') h.remove_suffix(1);
  std::vector<std::string_view> labels;
  for (size_t start = 0; start <= h.size();) {
    size_t dot = h.find('.', start);
    if (dot == std::string_view::npos) dot = h.size();
    // Empty labels from doubled dots are not collected, so they do not count towards the limit of
    // two.
    if (dot > start) labels.push_back(h.substr(start, dot - start));
    start = dot + 1;
  }
  if (labels.empty()) return {};
  std::string out = ".";
  // A host such as "example.com" is kept whole, giving ".example.com", because dropping its first
  // label would leave a rule for all of ".com". With more labels only the first goes:
  // "mx1.mail.example.com." gives ".mail.example.com".
  if (labels.size() <= 2) return out.append(h);
  for (size_t i = 1; i < labels.size(); ++i) {
    if (i > 1) out += '.';
    out.append(labels[i]);
  }
  return out;
}

Provider DraftFromRow(const Class& c) {
  const std::string_view allMX = c.AllMXJoined;
  const std::string host(!c.PrimaryMX.empty() ? std::string_view(c.PrimaryMX) : allMX.substr(0, allMX.find("; ")));
  const std::string suffix = MXSuffix(host);
  Provider p;
  p.ID = textID(NewID());
  if (!c.Domain.empty()) {
    p.Name = c.Domain + " mail";
    p.Domains.push_back(Pattern{c.Domain.str(), std::string(kMatchExact)});
  }
  p.Category = "self-hosted";
  p.Color = std::string(kDefaultColor);
  p.Enabled = true;
  if (!suffix.empty()) p.MXPatterns.push_back(Pattern{suffix, std::string(kMatchEndsWith)});
  return p;
}

}  // namespace mx
