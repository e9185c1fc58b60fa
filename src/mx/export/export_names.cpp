// Names derived from a classification: export groups, safe file names, the MX suffix and the note.

#include <algorithm>
#include <vector>

#include "mx/export/export_names.h"
#include "mx/text/jsstr.h"
#include "mx/text/utf8.h"

namespace mx {
namespace {

bool forbiddenInName(char32_t cp) {
  switch (cp) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      // Control characters cannot be in a Windows file name, and a NUL would cut a POSIX path short.
      return cp < 0x20;
  }
}

bool strippedAtEnds(char32_t cp) {
  return cp == '.' || cp == '_' || isJSSpace(cp);
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool isDeviceName(std::string_view upper) {
  static constexpr std::string_view kFixed[] = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view d : kFixed)
    if (upper == d) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::string SafeFilename(std::string_view name) {
  // Replace the forbidden characters; invalid UTF-8 becomes U+FFFD so the name is a valid path text.
  std::string replaced;
  replaced.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    DecodedRune r = decodeRune(name, i);
    if (!r.valid) {
      appendRune(replaced, kReplacementChar);
    } else if (forbiddenInName(r.cp)) {
      replaced += '_';
    } else {
      replaced.append(name.substr(i, r.len));
    }
    i += r.len;
  }

  // Strip white space, dots and underscores from both ends (this includes the plain trim).
  std::string_view s = replaced;
  struct Rune {
    size_t pos, len;
    char32_t cp;
  };
  std::vector<Rune> runes;
  for (size_t i = 0; i < s.size();) {
    DecodedRune r = decodeRune(s, i);
    runes.push_back({i, r.len, r.cp});
    i += r.len;
  }
  size_t first = 0, last = runes.size();
  while (first < last && strippedAtEnds(runes[first].cp)) ++first;
  while (last > first && strippedAtEnds(runes[last - 1].cp)) --last;
  if (first == last) return "Unknown_Provider";
  std::string out(s.substr(runes[first].pos, runes[last - 1].pos + runes[last - 1].len - runes[first].pos));

  // Windows opens a device for a reserved name, also when an extension follows it ("con.txt").
  std::string upper = asciiUpper(out);
  std::string_view stem = upper;
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (isDeviceName(upper) || isDeviceName(stem)) out.insert(out.begin(), '_');
  return out;
}

std::string ExportGroupKey(const Class& c) {
  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"No MX", "No_MX"},
      {"Null MX", "Null_MX"},
      {"Timeout", "Timeout"},
      {"NXDOMAIN", "NXDOMAIN"},
      {"DNS Error", "DNS_Error"},
      {"Invalid Email", "Invalid_Email"},
      {"Invalid/No MX", "Invalid_Email"},
      {"Private/Custom Domain", "Private_Custom_Domain"},
      {"Self-hosted / A-record", "Self_hosted_A_record"},
  };
  for (const auto& [label, key] : kFixed)
    if (c.Classification == label) return std::string(key);
  std::string key =
      SafeFilename(c.Provider.empty() ? std::string_view("Unknown_Provider") : std::string_view(c.Provider));
  // A provider named like an outcome's group ("Timeout", "no_mx") gets a file of its own: its rows never
  // mix with the outcome's. A safe name never begins with "_" otherwise (device names aside), so the mark
  // cannot meet another provider's key. Compared as the live files fold names, as Windows does.
  static const std::vector<std::string> kFoldedFixed = [] {
    std::vector<std::string> out;
    for (const auto& [label, fixed] : kFixed) out.push_back(unicodeLower(fixed));
    return out;
  }();
  const std::string folded = unicodeLower(key);
  if (std::find(kFoldedFixed.begin(), kFoldedFixed.end(), folded) != kFoldedFixed.end()) key.insert(key.begin(), '_');
  return key;
}

std::string_view GroupKeys::operator()(const Class& c) {
  const std::string& label = c.Classification;
  const std::string& provider = c.Provider;
  for (const known& k : known_)
    if (k.label == label.data() && k.provider == provider.data()) return k.key;
  if (known_.size() < kKeysKept) {
    known_.push_back(known{label.data(), provider.data(), ExportGroupKey(c)});
    return known_.back().key;
  }
  last_ = ExportGroupKey(c);
  return last_;
}

std::string_view Note(std::string_view classification) {
  static constexpr std::pair<std::string_view, std::string_view> kNotes[] = {
      {"No MX", "No MX"},
      {"Null MX", "No mail accepted"},
      {"Timeout", "Unreachable (TW-E601)"},
      {"NXDOMAIN", "Domain not found"},
      {"DNS Error", "Unreachable (TW-E602)"},
      {"Invalid Email", "Invalid email"},
      {"Private/Custom Domain", "Not matched"},
      {"Popular/Known Provider", "Hosted mail"},
      {"Self-hosted / A-record", "Self-hosted"},
  };
  for (const auto& [label, note] : kNotes)
    if (classification == label) return note;
  return {};
}

}  // namespace mx
