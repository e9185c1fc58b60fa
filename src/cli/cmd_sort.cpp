#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/sort_report.h"
#include "mx/export/export.h"
#include "mx/input/preview.h"
#include "mx/run/sort_start.h"
#include "mx/run/sort_text.h"
#include "mx/text/json.h"
#include "mx/text/jsstr.h"
#include "mx/text/utf8.h"
#include "platform/console.h"
#include "platform/folders.h"

namespace cli {

namespace {

// Moves a list of entries onto the end of another; the first list is taken whole, never copied.
void appendEntries(std::vector<std::string>& to, std::vector<std::string> more) {
  if (to.empty()) {
    to = std::move(more);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

constexpr std::string_view kUsageHead =
    "Usage: tarnwick-cli sort [options] FILE...\n"
    "\n"
    "Sorts the addresses of the lists into a new run folder under the results folder, as the\n"
    "Sort page does: files first, in the order given, then the text pasted on standard input\n"
    "when one FILE is '-'. While it runs a progress line goes to standard error; at the end\n"
    "the run folder, the closing line and the provider summary go to standard output.\n"
    "Ctrl+C cancels the run and keeps the results so far; a second Ctrl+C exits at once.\n"
    "\n"
    "Options (for this run only; the settings are not changed):\n"
    "  --column C            address column of the files (default: guessed)\n"
    "  --sheet S             workbook sheet (default: the first)\n"
    "  --out DIR             results folder (default: the outputFolder setting when set, else\n"
    "                        \"Results\" in the current folder); one that cannot be written\n"
    "                        is an error, never replaced by another folder\n";
// The DNS options come between the two parts.
constexpr std::string_view kUsageTail =
    "  --workers N           parallel lookups, at least 1\n"
    "  --no-dedupe           keep repeated addresses\n"
    "  --strict              exit with 3 when more than a fifth of the domains got no DNS answer\n"
    "  --json                print one JSON object instead of the text report\n"
    "\n"
    "The report counts the entries read, duplicates dropped, invalid entries, domains and the\n"
    "domains without a DNS answer (time-out or error). When the first lookups all go\n"
    "unanswered, standard error says so at once; when more than a fifth of the domains got no\n"
    "answer, the sort ends with a warning.\n"
    "\n"
    "Exit codes: 0 finished, 1 a failure (its TW- code on standard error; a run whose files\n"
    "could not all be written counts as one), 2 bad usage, 3 too many domains without a DNS\n"
    "answer with --strict, 130 cancelled.\n";

constexpr int kExitCancelled = 130;
constexpr int kExitUnanswered = 3;
// The first lookups that tell whether the DNS servers answer at all.
constexpr int64_t kFirstLookups = 8;

std::vector<OptionSpec> sortSpecs() {
  std::vector<OptionSpec> specs = kDnsOptions;
  specs.insert(specs.end(), {{"column", true, false},
                             {"sheet", true, false},
                             {"out", true, false},
                             {"workers", true, false},
                             {"no-dedupe", false, false},
                             {"strict", false, false},
                             {"json", false, false}});
  return specs;
}

std::string percentText(double pct) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", pct);
  return buf;
}

int64_t elapsedMs(const mx::Run& run) {
  auto d = std::chrono::system_clock::now() - run.StartedAt();
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

mx::ProgressFigures figures(const mx::Run& run) {
  return {run.Done.load(), run.Total.load(), run.DomainsDone.load(), run.DomainsTotal.load(),
          elapsedMs(run),  run.Paused(),     run.Cancelled()};
}

// The Sort page's progress text, then the rate and the time left once a few seconds and domains give a
// fair estimate.
std::string progressLine(const mx::Run& run) {
  const mx::ProgressFigures f = figures(run);
  std::string line = mx::ProgressText(f);
  if (f.ElapsedMs < 3000 || f.DomainsDone == 0 || f.Paused || f.Cancelled) return line;
  const double seconds = static_cast<double>(f.ElapsedMs) / 1000.0;
  line += "  \u00b7  " + mx::commas64(static_cast<int64_t>(static_cast<double>(f.Done) / seconds)) + " addresses/s";
  const int64_t domainsLeft = f.DomainsTotal - f.DomainsDone;
  if (domainsLeft > 0) {
    const double msLeft =
        static_cast<double>(domainsLeft) * static_cast<double>(f.ElapsedMs) / static_cast<double>(f.DomainsDone);
    line += "  \u00b7  about " + mx::elapsedText(static_cast<int64_t>(msLeft)) + " left";
  }
  return line;
}

// A bar of the run's per mille and the progress line, redrawn in place on a terminal.
std::string barLine(const mx::Run& run, int columns) {
  const int width = 24;
  int64_t permille = mx::progressPermille(run.Done.load(), run.Total.load());
  int filled = static_cast<int>(permille * width / 1000);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "] ";
  std::string line = bar + progressLine(run);
  // A line wider than the terminal would wrap, and the next redraw would start on the wrong row.
  size_t keep = 0, shown = 0;
  while (keep < line.size() && shown + 1 < static_cast<size_t>(columns)) {
    keep += mx::decodeRune(line, keep).len;
    ++shown;
  }
  line.resize(keep);
  return "\r\x1b[2K" + line;
}

// A finished sort's rows and their classes are millions of small blocks; freeing them one by one took a
// tenth of a large sort's time just before the process ends, so a snapshot keeps them for the system to
// take back at exit (the run itself still ends and joins its threads).
void leaveToExit(mx::RowSnapshot rows) {
  static auto* kept = new std::vector<mx::RowSnapshot>();  // reachable to the end: not a leak
  kept->push_back(std::move(rows));
}

// Where the lookups go: the DoH services in mode "doh", else the servers.
std::string lookupTargets(mx::Resolver& dns) {
  return joined(dns.Mode(mx::Context()) == "doh" ? dns.dohEndpoints : dns.serverList());
}

// Once the first lookups are done: when none of them got an answer, the servers are most likely wrong or
// out of reach, and the user should not wait for the end of a long run to learn it.
void noticeSilentServers(mx::Run& run, mx::Resolver& dns, bool live) {
  const EarlyAnswers seen = earlyAnswers(run.Rows().rows());
  if (seen.Domains == 0 || seen.NoAnswer < seen.Domains) return;
  printErr(std::string(live ? "\r\x1b[2K" : "") + "tarnwick-cli: no answer from " + lookupTargets(dns) +
           " for the first " + mx::commas64(seen.Domains) +
           " domains (time-out or error); the sort goes on, but check --dns-server or the DNS settings.\n");
}

void watchProgress(mx::Run& run, mx::Resolver& dns, bool quiet) {
  const bool live = !quiet && platform::stderrIsTerminal();
  bool firstLookupsSeen = false;
  int seenInterrupts = 0;
  auto lastPlain = std::chrono::steady_clock::now();
  while (!run.Finished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int n = platform::interruptCount();
    if (n > seenInterrupts) {
      seenInterrupts = n;
      run.Cancel();
      printErr(std::string(live ? "\r\x1b[2K" : "") + "Cancelling\u2026 saving what is finished.\n");
    }
    if (!firstLookupsSeen && run.DomainsDone.load() >= std::min(kFirstLookups, run.DomainsTotal.load()) &&
        run.DomainsTotal.load() > 0) {
      firstLookupsSeen = true;
      noticeSilentServers(run, dns, live);
    }
    if (quiet) continue;
    if (live) {
      printErr(barLine(run, platform::terminalColumns()));
    } else if (std::chrono::steady_clock::now() - lastPlain >= std::chrono::seconds(2)) {
      lastPlain = std::chrono::steady_clock::now();
      printErr(progressLine(run) + "\n");
    }
  }
  if (live) printErr("\r\x1b[2K");
}

// The results folder of this sort: --out, else the setting, else "Results" in the current folder, each
// trimmed and made absolute. It is the only folder tried: a sort never lands somewhere the user did not
// ask for.
std::string resultsFolder(const ParsedArgs& a, const mx::Settings& s) {
  std::string chosen(mx::jsTrim(a.value("out").value_or(s.OutputFolder)));
  return platform::absolutePath(chosen.empty() ? std::string("Results") : chosen);
}

// Reads the lists: files first, in the order given; then the pasted text of standard input. Gives the exit
// code of a failure.
std::expected<std::vector<std::string>, int> readEntries(const ParsedArgs& a) {
  std::vector<std::string> entries;
  std::string pasted;
  bool stdinTaken = false;
  for (const auto& path : a.positionals) {
    if (path == "-") {
      if (stdinTaken) return std::unexpected(usageError("sort", "'-' given twice"));
      stdinTaken = true;
      pasted = platform::readAllStdin();
      continue;
    }
    auto p = readListFile("sort", path, a.value("column").value_or(""), a.value("sheet").value_or(""));
    if (!p) return std::unexpected(p.error());
    appendEntries(entries, mx::CollectEmails(std::move(p->Emails), ""));
  }
  if (stdinTaken) appendEntries(entries, mx::CollectEmails({}, mx::decodeText(std::move(pasted))));
  return entries;
}

}  // namespace

int runSort(std::span<const std::string> args) {
  const auto specs = sortSpecs();
  auto a = parseArgs(args, specs);
  if (!a) return usageError("sort", a.error().message);
  if (a->help) {
    printOut(std::string(kUsageHead) + std::string(kDnsOptionsHelp) + std::string(kUsageTail));
    return kExitOK;
  }
  if (a->positionals.empty()) return usageError("sort", "wants at least one FILE ('-' for standard input)");
  mx::Settings s = loadUserSettings();
  if (auto r = applyDnsOptions(*a, s); !r) return usageError("sort", r.error().message);
  auto doh = dohUrls(*a);
  if (!doh) return usageError("sort", doh.error().message);
  if (auto w = a->value("workers")) {
    auto v = parseInteger("workers", *w, 1, 100000);
    if (!v) return usageError("sort", v.error().message);
    s.Workers = *v;
  }
  if (auto out = a->value("out"); out && mx::jsTrim(*out).empty()) return usageError("sort", "--out wants a folder");
  s.OutputFolder = resultsFolder(*a, s);
  if (a->has("no-dedupe")) s.Dedupe = false;
  const bool json = a->has("json");

  auto entries = readEntries(*a);
  if (!entries) return entries.error();
  const auto entriesRead = static_cast<int64_t>(entries->size());

  mx::SortRequest req;
  req.Entries = std::move(*entries);
  req.S = s;
  req.Active = loadActiveProviders();
  req.DohEndpoints = std::move(*doh);
  platform::installInterruptHandler();
  auto started = mx::StartSort(std::move(req), [&](std::string_view level, std::string_view text) {
    if (level == "error" || level == "warn")
      printErr("tarnwick-cli: " + std::string(level) + ": " + std::string(text) + "\n");
  });
  if (!started) {
    const auto& f = started.error();
    std::string detail = f.Context == "results root" ? "cannot write to " + s.OutputFolder : f.Detail;
    if (!f.Context.empty()) detail += (detail.empty() ? "" : " ") + std::string("(") + f.Context + ")";
    return failWith(f.Code, detail);
  }
  mx::Run& run = *started->Current;
  mx::Resolver& dns = *started->Prepared.DNS;
  watchProgress(run, dns, json);
  run.Wait();

  // The closing line and its notes, as the Sort page shows them.
  mx::FinishFigures fin;
  fin.Cancelled = run.Cancelled();
  fin.Rows = static_cast<int64_t>(run.RowCount());
  fin.ElapsedMs = elapsedMs(run);
  fin.ExportFailed = run.FinalErr.has_value();
  fin.XLSXFailed = !fin.ExportFailed && run.Final && run.Final->XLSXErr.has_value();
  fin.InternalErrors = run.Panics.load();
  std::string message = mx::FinishMessage(fin);
  auto writeErr = run.WriteErr();

  const mx::RowSnapshot rows = run.Rows();
  const SortCounts counts = countRows(rows.rows(), entriesRead, run.Total.load());
  const bool unanswered = tooManyUnanswered(counts);
  mx::Summary summary = run.Final ? run.Final->Summary : mx::Summarize(rows.rows());
  std::vector<std::string> codes;
  if (fin.ExportFailed || fin.XLSXFailed) codes.emplace_back("TW-E407");
  if (writeErr) codes.emplace_back("TW-E403");
  if (fin.InternalErrors > 0) codes.emplace_back("TW-E902");

  const std::string& runDir = started->Prepared.RunDir;
  if (json) {
    mx::Json doc = mx::Json::object();
    doc["runDir"] = runDir;
    doc["status"] = fin.Cancelled ? "cancelled" : "complete";
    doc["message"] = message;
    doc["total"] = run.Total.load();
    doc["rows"] = fin.Rows;
    doc["entries"] = counts.Entries;
    doc["duplicates"] = counts.Duplicates;
    doc["invalid"] = counts.Invalid;
    doc["domains"] = run.DomainsTotal.load();
    doc["domainsDone"] = run.DomainsDone.load();
    doc["domainsNoAnswer"] = counts.NoAnswer;
    doc["elapsedMs"] = fin.ElapsedMs;
    doc["dnsMode"] = dns.Mode(mx::Context());
    doc["errors"] = codes;
    mx::Json providers = mx::Json::array();
    for (const auto& c : summary.Providers) providers.push_back({{"name", c.Name}, {"count", c.Count}, {"pct", c.Pct}});
    doc["providers"] = providers;
    printOut(jsonLine(doc));
  } else {
    std::vector<std::vector<std::string>> table;
    for (const auto& c : summary.Providers) table.push_back({c.Name, mx::commas64(c.Count), percentText(c.Pct)});
    printOut("Run folder: " + runDir + "\n" + message + "\n" + countsLine(counts) + "\n\n" +
             formatTable({"Provider", "Addresses", "Share"}, table, {1, 2}));
  }
  if (fin.ExportFailed) printErr("tarnwick-cli: final export: " + run.FinalErr->message + "\n");
  if (writeErr) printErr("tarnwick-cli: live save: " + writeErr->message + "\n");
  if (unanswered) printErr("tarnwick-cli: warning: " + unansweredWarning(counts, lookupTargets(dns), runDir) + "\n");
  leaveToExit(rows);
  if (!codes.empty()) return failWith(codes.front());
  if (fin.Cancelled) return kExitCancelled;
  return unanswered && a->has("strict") ? kExitUnanswered : kExitOK;
}

}  // namespace cli
