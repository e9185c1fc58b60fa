/*
 * Puts a sort's figures into words and into one JSON object. The small helpers for plurals,
 * percentages and quoted arguments feed the sentences, and countsLine is in turn a part of the
 * text report. Both closing reports read a filled SortClosing, whereas earlyAnswers works on the
 * rows of a run still going on, so that the watcher can judge the DNS servers before the end.
 */
#include "cli/sort_report.h"

#include <cstdio>

#include "cli/commands.h"
#include "cli/output.h"
#include "mx/run/sort_text.h"
#include "mx/text/json.h"

namespace cli {

namespace {

// Only exactly 1 takes the singular, so 0 gives "0 entries" and 1 gives "1 entry".
std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return mx::commas64(n) + " " + std::string(n == 1 ? one : many);
}

std::string percentText(double pct) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", pct);
  return buf;
}

}  // namespace

std::string countsLine(const mx::SortCounts& c) {
  return "Read " + plural(c.Entries, "entry", "entries") + ": " + plural(c.Duplicates, "duplicate", "duplicates") +
         " dropped, " + mx::commas64(c.Invalid) + " invalid, " + plural(c.Domains, "domain", "domains") + ", " +
         mx::commas64(c.NoAnswer) + " without a DNS answer (time-out or error).";
}

// The share is of domains, not of entries: 1 unanswered out of 3 gives 100.0 * 1 / 3, printed as
// "33.3%". It needs c.Domains above zero. The folder goes through commandArg so that the suggested
// command can be typed as it stands.
std::string unansweredWarning(const mx::SortCounts& c, const std::string& servers, const std::string& runDir) {
  char pct[32];
  std::snprintf(pct, sizeof pct, "%.1f%%", 100.0 * static_cast<double>(c.NoAnswer) / static_cast<double>(c.Domains));
  return mx::commas64(c.NoAnswer) + " of " + plural(c.Domains, "domain", "domains") + " (" + pct +
         ") got no DNS answer (time-out or error) from " + servers +
         "; their rows say \"Timeout\" or \"DNS Error\", not where their mail goes. Check the DNS settings, then "
         "'tarnwick-cli sort --retry-failed " +
         commandArg(runDir) + "' looks them up again.";
}

// A workbook needs its sheet named besides the columns; a kind other than "xlsx" and "csv" counts
// as plain lines, which have no columns to name.
std::string entrySource(const std::string& path, const mx::Preview& p) {
  if (p.Kind == "xlsx") return columnsReadText(p) + " of sheet \"" + p.Sheet + "\" in " + path;
  if (p.Kind == "csv") return columnsReadText(p) + " of " + path;
  return "the lines of " + path;
}

// The count printed is c.Invalid, which stands for all entries only when not one was an address,
// so the caller must have established that first.
std::string noAddressWarning(const mx::SortCounts& c, const std::vector<std::string>& sources) {
  std::string from;
  for (const std::string& s : sources) from += (from.empty() ? "" : ", ") + s;
  return "none of the " + plural(c.Invalid, "entry", "entries") + " is an address" +
         (from.empty() ? "" : "; they were read from " + from) +
         ". Check the list; in a table, name the address column with --column (see 'tarnwick-cli preview').";
}

std::string commandArg(const std::string& arg) {
  // An empty argument must not pass here: unquoted it would vanish from the command line, so it
  // comes out as a pair of quotes. An inner double quote gets a backslash: my "run" becomes "my
  // \"run\"".
  if (!arg.empty() && arg.find_first_of(" \t\"'") == std::string::npos) return arg;
  std::string quoted = "\"";
  for (char ch : arg) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
  return quoted + "\"";
}

std::string resumeNotice(const std::string& runDir) {
  return "cancelled; 'tarnwick-cli sort --resume " + commandArg(runDir) + "' goes on where it stopped.";
}

// Counts domains without a set of names, by comparing the address of each row's Class with the
// last one counted. This relies on the rows of a domain standing together and sharing one Class
// object. With rows A, A, invalid, A, B and a limit of 8 it finds 2 domains.
EarlyAnswers earlyAnswers(std::span<const mx::Row> rows, int64_t limit) {
  EarlyAnswers e;
  const mx::Class* last = nullptr;
  for (const mx::Row& r : rows) {
    // Tested before the row is looked at, so a limit of 0 gives zero counts and Domains never
    // passes a limit of zero or more.
    if (e.Domains == limit) break;
    const mx::Class& k = mx::classOf(r);
    // An invalid row leaves last as it was, so a domain whose rows go on after it is not counted
    // twice.
    if (&k == last || k.Classification == mx::kLabelInvalidEmail) continue;
    last = &k;
    ++e.Domains;
    if (mx::NoDNSAnswer(k)) ++e.NoAnswer;
  }
  return e;
}

std::string sortReportJSON(const SortClosing& c, const std::vector<std::string>* annotated) {
  mx::JSON doc = mx::JSON::object();
  doc["runDir"] = c.RunDir;
  doc["status"] = c.Status;
  doc["message"] = c.Message;
  doc["total"] = c.Planned;
  doc["rows"] = c.Rows;
  doc["entries"] = c.Counts.Entries;
  doc["duplicates"] = c.Counts.Duplicates;
  doc["invalid"] = c.Counts.Invalid;
  doc["domains"] = c.Domains;
  doc["domainsDone"] = c.DomainsDone;
  doc["domainsLookedUp"] = c.DomainsLookedUp;
  doc["domainsNoAnswer"] = c.Counts.NoAnswer;
  doc["elapsedMs"] = c.ElapsedMs;
  doc["dnsMode"] = c.DNSMode;
  // Keeps fractions of a millisecond: 1,500,000 ns becomes 1.5, where a cast to whole milliseconds
  // would give 1.
  auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
  doc["phasesMs"] = {{"read", ms(c.Phases.Read)},
                     {"plan", ms(c.Phases.Plan)},
                     {"live", ms(c.Phases.Live)},
                     {"final", ms(c.Phases.Final)}};
  doc["lookupsParked"] = c.LookupsParked;
  doc["parkedPeak"] = c.ParkedPeak;
  doc["errors"] = c.Errors;
  // A null pointer leaves the key out, while an empty list still writes it, so a reader can tell
  // "not asked for" from "no copies made".
  if (annotated) doc["annotated"] = *annotated;
  mx::JSON providers = mx::JSON::array();
  for (const auto& p : c.Providers) providers.push_back({{"name", p.Name}, {"count", p.Count}, {"pct", p.Pct}});
  doc["providers"] = providers;
  return jsonLine(doc);
}

std::string sortReportText(const SortClosing& c, const std::vector<std::string>& annotated) {
  std::vector<std::vector<std::string>> table;
  for (const auto& p : c.Providers) table.push_back({p.Name, mx::commas64(p.Count), percentText(p.Pct)});
  std::string copies;
  for (const auto& path : annotated) copies += "Annotated copy: " + path + "\n";
  // Each copy line brings its own line break, so the extra one gives a blank line before the table
  // with or without copies.
  return "Run folder: " + c.RunDir + "\n" + c.Message + "\n" + countsLine(c.Counts) + "\n" + copies + "\n" +
         formatTable({"Provider", "Addresses", "Share"}, table, {1, 2});
}

}  // namespace cli
