#include "cli/sort_report.h"

#include <cstdio>
#include <unordered_set>

#include "mx/run/sort_text.h"

namespace cli {

namespace {

constexpr std::string_view kInvalid = "Invalid Email";

const mx::Class& classOf(const mx::Row& r) {
  static const mx::Class empty;
  return r.C ? *r.C : empty;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return mx::commas64(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

bool noDNSAnswer(const mx::Class& c) {
  return c.Classification == "Timeout" || c.Classification == "DNS Error";
}

SortCounts countRows(std::span<const mx::Row> rows, int64_t entries, int64_t planned) {
  SortCounts c;
  c.Entries = entries;
  c.Duplicates = entries > planned ? entries - planned : 0;
  // The rows of one domain share one Class, so a change of Class is where a domain may begin.
  std::unordered_set<std::string> seen;
  const mx::Class* last = nullptr;
  for (const mx::Row& r : rows) {
    const mx::Class& k = classOf(r);
    if (k.Classification == kInvalid) {
      ++c.Invalid;
      continue;
    }
    if (&k == last) continue;
    last = &k;
    if (!seen.insert(k.Domain).second) continue;
    ++c.Domains;
    if (noDNSAnswer(k)) ++c.NoAnswer;
  }
  return c;
}

std::string countsLine(const SortCounts& c) {
  return "Read " + plural(c.Entries, "entry", "entries") + ": " + plural(c.Duplicates, "duplicate", "duplicates") +
         " dropped, " + mx::commas64(c.Invalid) + " invalid, " + plural(c.Domains, "domain", "domains") + ", " +
         mx::commas64(c.NoAnswer) + " without a DNS answer (time-out or error).";
}

bool tooManyUnanswered(const SortCounts& c) {
  return c.Domains > 0 && c.NoAnswer * 5 > c.Domains;
}

std::string unansweredWarning(const SortCounts& c, const std::string& servers, const std::string& runDir) {
  char pct[32];
  std::snprintf(pct, sizeof pct, "%.1f%%", 100.0 * static_cast<double>(c.NoAnswer) / static_cast<double>(c.Domains));
  return mx::commas64(c.NoAnswer) + " of " + plural(c.Domains, "domain", "domains") + " (" + pct +
         ") got no DNS answer (time-out or error) from " + servers +
         "; their rows say \"Timeout\" or \"DNS Error\", not where their mail goes. Check the DNS settings, then "
         "'tarnwick-cli sort --retry-failed " +
         runDir + "' looks them up again.";
}

std::string entrySource(const std::string& path, const mx::Preview& p) {
  if (p.Kind == "xlsx") {
    return (p.Headerless ? std::string("column A") : "column \"" + p.Guessed + "\"") + " of sheet \"" + p.Sheet +
           "\" in " + path;
  }
  if (p.Kind == "csv")
    return (p.Headerless ? std::string("the first column") : "column \"" + p.Guessed + "\"") + " of " + path;
  return "the lines of " + path;
}

bool noAddressFound(const SortCounts& c) {
  return c.Invalid > 0 && c.Domains == 0;
}

std::string noAddressWarning(const SortCounts& c, const std::vector<std::string>& sources) {
  std::string from;
  for (const std::string& s : sources) from += (from.empty() ? "" : ", ") + s;
  return "none of the " + plural(c.Invalid, "entry", "entries") + " is an address; they were read from " + from +
         ". Check the list; in a table, name the address column with --column (see 'tarnwick-cli preview').";
}

EarlyAnswers earlyAnswers(std::span<const mx::Row> rows, int64_t limit) {
  EarlyAnswers e;
  const mx::Class* last = nullptr;
  for (const mx::Row& r : rows) {
    if (e.Domains == limit) break;
    const mx::Class& k = classOf(r);
    if (&k == last || k.Classification == kInvalid) continue;
    last = &k;
    ++e.Domains;
    if (noDNSAnswer(k)) ++e.NoAnswer;
  }
  return e;
}

}  // namespace cli
