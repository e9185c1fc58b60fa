#pragma once
// Provider rule records: identifiers, patterns, the provider record and its JSON forms, the match-type
// vocabulary, the category table, the editor's one-pattern-per-line text form and the built-in dataset.
//
// All functions are pure and thread-safe. Readers take parsed JSON (mx::JSON, where a repeated key has
// already taken its last value) and report a malformed record as an Error instead of guessing.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/text/json.h"
#include "mx/text/json_writer.h"

namespace mx {

// A provider identifier: a JSON number (built-in providers) or a text (custom providers).
struct ProviderID {
  std::string Text;    // the text, or the shortest fixed-point form of the number
  double Num = 0;      // the number; 0 for a text identifier
  bool IsNum = false;  // given as a JSON number
  bool Set = false;    // false for null or a missing key

  // The value used to disable providers and to order matches: NaN when not set, Num for a number,
  // otherwise the trimmed text as a float (empty gives 0, anything unparsable or out of range NaN).
  double Number() const;

  bool operator==(const ProviderID&) const = default;
};

ProviderID numericID(double v);
ProviderID textID(std::string text);

// One rule text; an empty Match means the default of the list holding it.
struct Pattern {
  std::string Pattern;
  std::string Match;

  bool operator==(const struct Pattern&) const = default;
};

struct Provider {
  ProviderID ID;
  std::string Name;
  std::string Category;
  std::string Color;
  std::optional<bool> Enabled;  // absent means enabled
  std::vector<Pattern> Domains;
  std::vector<Pattern> MXPatterns;
  std::string Notes;

  bool operator==(const Provider&) const = default;
};

// The tolerant form in which custom providers are read: only the identifier and the enabled flag are
// typed; the rest is handed on as found.
struct rawProvider {
  ProviderID ID;
  JSON Name;      // null when absent
  JSON Category;  // null when absent
  JSON Color;     // null when absent
  std::optional<bool> Enabled;
  JSON Domains;     // null when absent
  JSON MXPatterns;  // null when absent
};

// ---- JSON reading ----
// Whether a JSON object key names a field, ignoring letter case the way provider records are read.
// REQUIRES: field is ASCII.
bool keyIs(std::string_view key, std::string_view field);
Result<ProviderID> readProviderID(const JSON& v);
Result<Pattern> readPattern(const JSON& v);
// Keys are matched ignoring letter case; unknown keys are ignored.
Result<Provider> readProvider(const JSON& v);
// A JSON array of providers (null gives an empty list); one unreadable element fails the whole list.
Result<std::vector<Provider>> readProviders(const JSON& v);
Result<std::vector<Provider>> ParseProviders(std::string_view jsonText);
Result<rawProvider> readRawProvider(const JSON& v);

// ---- JSON writing ----
// nullEmptyLists writes an empty pattern list as null, the form of custom providers; otherwise [].
// compact writes each provider on one line, also inside an indented document, and a pattern of its
// list's default match type ("exact" for domains, "contains" for MX patterns) as its bare text, which
// every reader takes for that type: a list of many short patterns then takes about the room of its texts.
struct ProviderJSONOptions {
  bool nullEmptyLists = false;
  bool compact = false;
};
void writeProviderID(JSONWriter& w, const ProviderID& id);
void writePattern(JSONWriter& w, const Pattern& p);
void writeProvider(JSONWriter& w, const Provider& p, ProviderJSONOptions opt = {});
void writeProviders(JSONWriter& w, std::span<const Provider> list, ProviderJSONOptions opt = {});
// Compact JSON text of a provider list.
std::string ProvidersJSON(std::span<const Provider> list, ProviderJSONOptions opt = {});

// ---- Match types ----
inline constexpr std::string_view kMatchExact = "exact";
inline constexpr std::string_view kMatchEndsWith = "ends-with";
inline constexpr std::string_view kMatchContains = "contains";
inline constexpr std::string_view kMatchRegex = "regex";

// Any alias (trimmed, any letter case) to a canonical name; unknown names and the empty text give "contains".
std::string NormalizeMatchType(std::string_view m);

// ---- Categories ----
struct CategoryEntry {
  std::string_view key;
  std::string_view label;
};
// The seven categories in the order of the editor's drop-down.
std::span<const CategoryEntry> categories();
bool isCategory(std::string_view key);  // exact, letter case counts
// The label of a key, or the key itself when it is not in the table.
std::string catLabel(std::string_view key);

// ---- The editor's text form ----
// One pattern per line, CR LF between lines; a Match other than the default is written as "type: pattern".
std::string FormatPatterns(std::span<const Pattern> patterns, std::string_view defaultMatch);
// Reads that text back: lines are trimmed, empty ones dropped, a leading "contains:", "ends-with:",
// "exact:" or "regex:" (any letter case) sets the match type, else defaultMatch applies.
std::vector<Pattern> ParsePatterns(std::string_view text, std::string_view defaultMatch);

}  // namespace mx
