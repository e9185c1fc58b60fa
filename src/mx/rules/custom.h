#pragma once
// Custom providers: the one normaliser that every custom provider passes (settings read and save, the
// provider editor, import, export), merging an imported list, and the export file.
//
// All functions are thread-safe; they allocate new identifiers from the system's secure random source
// and otherwise depend only on their arguments.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mx/error.h"
#include "mx/rules/classify.h"
#include "mx/rules/providers.h"

namespace mx {

inline constexpr std::string_view kDefaultColor = "#d6ff4a";
inline constexpr size_t kMaxNameRunes = 80;

// "c-" and a random version-4 UUID in lower-case hexadecimal, 8-4-4-4-12.
std::string NewID();

struct NormalizedProviders {
  bool ok = true;                     // no message was produced
  std::vector<Provider> providers;    // accepted entries, in input order
  std::vector<std::string> messages;  // problems, in input order
  bool listFound = false;             // the text held a list of providers (a bare array or one of the keys)
};

// Reads a bare array, or an object holding "customProviders", "providers" or "rules" (the first that is
// present and not null), and normalises every entry; never fails as a whole.
NormalizedProviders NormalizeCustomProviders(std::string_view jsonText);
// The same for a document already parsed.
NormalizedProviders NormalizeParsedProviders(const JSON& doc);

// The canonical form of a list; messages are dropped.
std::vector<Provider> NormalizeList(std::span<const Provider> list);

// Both lists normalised; with replace the incoming list, else the existing one where an incoming
// provider with the same identifier text takes the old one's place and the others are appended.
std::vector<Provider> MergeCustom(std::span<const Provider> existing, std::span<const Provider> incoming, bool replace);

// An import file read and merged into the current list, as the Providers page and the command line do it.
struct CustomImport {
  std::vector<Provider> Providers;    // the new list; the current one unchanged when nothing was accepted
  size_t Accepted = 0;                // entries of the file that were taken
  std::vector<std::string> Messages;  // the normaliser's messages: entries skipped or why the file was refused
};
CustomImport ImportCustom(std::span<const Provider> current, std::string_view fileText, bool replace);

// "Imported %d custom providers (%d total)." and, when entries were skipped, " %d entries were skipped.".
// REQUIRES: at least one entry was accepted (otherwise the import failed: TW-E406).
std::string ImportSummary(const CustomImport& result);
std::string ImportSummary(size_t accepted, size_t total, size_t skipped);
// "Exported %d custom providers."
std::string ExportSummary(size_t count);

// The export file: {"customProviders", "exportedAt", "product", "version"}, two-space indentation.
Result<std::string> ExportPayload(std::span<const Provider> list);
Result<std::string> ExportPayload(std::span<const Provider> list, std::chrono::system_clock::time_point now);

// ".example.com" for mx1.mail.example.com. (the host without its first label, or the whole host when it
// has at most two); empty for an empty host.
std::string MXSuffix(std::string_view host);
// A draft for the provider editor from a result row: the domain as an exact domain rule and the suffix
// of its primary (else first) MX host as an ends-with MX rule, category "self-hosted", a new identifier.
Provider DraftFromRow(const Class& c);

// ---- steps of the normaliser ----
// The value of "domains" or "mxPatterns" as patterns: an array of pattern values (unreadable elements
// dropped), or one text split at every run of line feeds and commas; anything else gives none.
std::vector<Pattern> loosePatterns(const JSON& value);
// Trimmed, empty ones dropped, every match type canonical (defaultMatch where none is given).
std::vector<Pattern> cleanPatterns(std::span<const Pattern> list, std::string_view defaultMatch);
// One entry at position (counted from 1); the error is the message for the rejected entry.
Result<Provider> normalizeOne(const rawProvider& raw, size_t position);
// The same with the entry's patterns already read (raw's own pattern values are not looked at).
Result<Provider> normalizeEntry(const rawProvider& raw, std::span<const Pattern> domains,
                                std::span<const Pattern> mxPatterns, size_t position);
// Gives p a new identifier while its identifier text is already in seen, then adds it there.
void keepUnique(Provider& p, std::unordered_set<std::string>& seen);
// The first max code points of s (an invalid byte counts as one).
std::string truncRunes(std::string_view s, size_t max);

}  // namespace mx
