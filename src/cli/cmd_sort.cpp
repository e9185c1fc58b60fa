#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/sort_report.h"
#include "cli/sort_watch.h"
#include "mx/export/annotate.h"
#include "mx/export/export.h"
#include "mx/input/preview.h"
#include "mx/run/resume.h"
#include "mx/run/sort_start.h"
#include "mx/run/sort_text.h"
#include "mx/text/json.h"
#include "mx/text/jsstr.h"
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
    "       tarnwick-cli sort --resume RUN_FOLDER [DNS options] [--workers N]\n"
    "       tarnwick-cli sort --retry-failed RUN_FOLDER [options]\n"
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
    "  --resume RUN_FOLDER   continue a cancelled or killed sort in its own folder: only the\n"
    "                        domains without rows are looked up, and the folder ends as one\n"
    "                        uninterrupted run would have left it (the list and options are\n"
    "                        recorded in the folder; DNS options and --workers given now win)\n"
    "  --retry-failed RUN_FOLDER\n"
    "                        a new run of the addresses whose domains got no DNS answer there\n"
    "  --annotate            beside the run's files, a copy of each input table (CSV as CSV,\n"
    "                        a workbook's sheet as a workbook) with all its rows and columns\n"
    "                        and the result columns added; invalid and repeated addresses\n"
    "                        are marked in Sort_Status, not dropped\n"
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

std::vector<OptionSpec> sortSpecs() {
  std::vector<OptionSpec> specs = kDnsOptions;
  specs.insert(specs.end(), {{"column", true, false},
                             {"sheet", true, false},
                             {"out", true, false},
                             {"workers", true, false},
                             {"no-dedupe", false, false},
                             {"strict", false, false},
                             {"annotate", false, false},
                             {"resume", true, false},
                             {"retry-failed", true, false},
                             {"json", false, false}});
  return specs;
}

std::string percentText(double pct) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", pct);
  return buf;
}

// A finished sort's rows and their classes are millions of small blocks; freeing them one by one took a
// tenth of a large sort's time just before the process ends, so a snapshot keeps them for the system to
// take back at exit (the run itself still ends and joins its threads).
void leaveToExit(mx::RowSnapshot rows) {
  static auto* kept = new std::vector<mx::RowSnapshot>();  // reachable to the end: not a leak
  kept->push_back(std::move(rows));
}

// The results folder of this sort: --out, else the setting, else "Results" in the current folder, each
// trimmed and made absolute. It is the only folder tried: a sort never lands somewhere the user did not
// ask for.
std::string resultsFolder(const ParsedArgs& a, const mx::Settings& s) {
  std::string chosen(mx::jsTrim(a.value("out").value_or(s.OutputFolder)));
  return platform::absolutePath(chosen.empty() ? std::string("Results") : chosen);
}

// Reads the lists: files first, in the order given; then the pasted text of standard input. Names in
// sources where the entries came from. Gives the exit code of a failure.
struct ListFile {
  std::string Path;
  mx::Preview Read;  // without its entries
};

std::expected<std::vector<std::string>, int> readEntries(const ParsedArgs& a, std::vector<ListFile>& files,
                                                         std::vector<std::string>& sources) {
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
    sources.push_back(entrySource(path, *p));
    appendEntries(entries, mx::CollectEmails(std::move(p->Emails), ""));
    p->Emails.clear();
    files.push_back({path, std::move(*p)});
  }
  if (stdinTaken) {
    sources.emplace_back("standard input");
    appendEntries(entries, mx::CollectEmails({}, mx::decodeText(std::move(pasted))));
  }
  return entries;
}

// The run options of a record over the settings; options given now go over them in turn.
void applyRecord(const mx::RunRecord& r, mx::Settings& s) {
  s.Dedupe = r.Dedupe;
  s.FallbackA = r.FallbackA;
  s.DNSMode = r.DNSMode;
  s.DNSServers = r.DNSServers;
  s.TimeoutMs = r.TimeoutMs;
  s.Retries = r.Retries;
  s.Workers = r.Workers;
}

mx::RunRecord recordOf(const std::vector<std::string>& entries, const mx::Settings& s,
                       const std::vector<std::string>& doh, const std::vector<ListFile>& files, const ParsedArgs& a) {
  mx::RunRecord r{entries, s.Dedupe, s.FallbackA, s.DNSMode, s.DNSServers, s.TimeoutMs, s.Retries, s.Workers, doh, {}};
  for (const ListFile& f : files)
    r.Sources.push_back(
        {platform::absolutePath(f.Path), a.value("column").value_or(""), a.value("sheet").value_or("")});
  return r;
}

// The list files of a resumed sort, read again for their annotated copies.
std::expected<std::vector<ListFile>, int> recordedFiles(const mx::RunRecord& r) {
  std::vector<ListFile> files;
  for (const mx::RunSource& src : r.Sources) {
    auto p = readListFile("sort", src.Path, src.Column, src.Sheet);
    if (!p) return std::unexpected(p.error());
    p->Emails.clear();
    files.push_back({src.Path, std::move(*p)});
  }
  return files;
}

// The addresses of a run folder whose domains got no DNS answer, in row order.
std::expected<std::vector<std::string>, int> unansweredEntries(const std::string& runDir) {
  auto rows = mx::ReadCombinedRows(platform::absolutePath(runDir));
  if (!rows) return std::unexpected(failWith("TW-E401", runDir + ": " + rows.error().message));
  std::vector<std::string> entries;
  for (const mx::Row& r : *rows)
    if (noDNSAnswer(*r.C)) entries.push_back(r.Email);
  if (entries.empty()) {
    printOut("Every domain of " + runDir + " got a DNS answer; nothing to retry.\n");
    return std::unexpected(kExitOK);
  }
  return entries;
}

// The annotated copies of the list files, beside the run's files; gives their paths. failed is set when
// a copy that could be made was not.
std::vector<std::string> annotateInputs(const std::vector<ListFile>& files, std::span<const mx::Row> rows, bool dedupe,
                                        const std::string& runDir, bool& failed) {
  std::vector<std::string> written;
  mx::AnnotateIndex index = mx::NewAnnotateIndex(rows, dedupe);
  for (const ListFile& f : files) {
    auto copy = mx::AnnotateList(f.Path, f.Read, index, runDir);
    if (copy) {
      written.push_back(*copy);
    } else if (f.Read.Kind == "txt") {
      printErr("tarnwick-cli: --annotate: " + f.Path + " is a plain list without columns to keep; no copy.\n");
    } else {
      failed = true;
      printErr("tarnwick-cli: --annotate: " + f.Path + ": " + copy.error().message + "\n");
    }
  }
  return written;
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
  const auto resumeDir = a->value("resume");
  const auto retryDir = a->value("retry-failed");
  if (resumeDir && retryDir) return usageError("sort", "give --resume or --retry-failed, not both");
  if ((resumeDir || retryDir) && !a->positionals.empty())
    return usageError("sort", "takes no FILE with --" + std::string(resumeDir ? "resume" : "retry-failed") +
                                  ": the run folder holds the list");
  if (!resumeDir && !retryDir && a->positionals.empty())
    return usageError("sort", "wants at least one FILE ('-' for standard input)");
  if (resumeDir) {
    for (const char* fixed : {"out", "column", "sheet"})
      if (a->value(fixed)) return usageError("sort", "--" + std::string(fixed) + " does not go with --resume");
    if (a->has("no-dedupe")) return usageError("sort", "--no-dedupe does not go with --resume: the run keeps its own");
  }

  mx::Settings s = loadUserSettings();
  std::optional<mx::RunRecord> record;
  if (resumeDir) {
    auto r = mx::ReadRunRecord(platform::absolutePath(*resumeDir));
    if (!r) return failWith("TW-E401", *resumeDir + " cannot be resumed: " + r.error().message);
    record = std::move(*r);
    applyRecord(*record, s);
  }
  if (auto r = applyDnsOptions(*a, s); !r) return usageError("sort", r.error().message);
  auto doh = dohUrls(*a);
  if (!doh) return usageError("sort", doh.error().message);
  if (record && doh->empty()) *doh = record->DohEndpoints;
  if (auto w = a->value("workers")) {
    auto v = parseInteger("workers", *w, 1, 100000);
    if (!v) return usageError("sort", v.error().message);
    s.Workers = *v;
  }
  if (auto out = a->value("out"); out && mx::jsTrim(*out).empty()) return usageError("sort", "--out wants a folder");
  s.OutputFolder = resultsFolder(*a, s);
  if (a->has("no-dedupe")) s.Dedupe = false;
  const bool json = a->has("json");

  const auto readStart = std::chrono::steady_clock::now();
  std::vector<std::string> sources;
  mx::SortRequest req;
  int64_t entriesRead = 0;
  std::vector<mx::Row> resumed;  // the rows kept from the run being resumed, for the report
  std::vector<ListFile> files;
  if (record) {
    const std::string dir = platform::absolutePath(*resumeDir);
    auto point = mx::PlanResume(dir, *record);
    if (!point) return failWith("TW-E401", *resumeDir + " cannot be resumed: " + point.error().message);
    entriesRead = static_cast<int64_t>(record->Entries.size());
    if (a->has("annotate")) {
      auto recorded = recordedFiles(*record);
      if (!recorded) return recorded.error();
      files = std::move(*recorded);
    }
    resumed = point->Kept;
    req.Entries = std::move(point->Remaining);
    if (!json)
      printErr("Resuming " + dir + ": " + mx::commas64(static_cast<int64_t>(resumed.size())) + " rows kept, " +
               mx::commas64(static_cast<int64_t>(req.Entries.size())) + " entries left to sort.\n");
    req.Resume = mx::ResumeTarget{dir, std::move(point->Kept), std::move(point->StartedAt)};
  } else {
    auto entries = retryDir ? unansweredEntries(*retryDir) : readEntries(*a, files, sources);
    if (!entries) return entries.error();
    entriesRead = static_cast<int64_t>(entries->size());
    req.Entries = std::move(*entries);
  }
  const auto readTime = std::chrono::steady_clock::now() - readStart;
  req.S = s;
  req.Active = loadActiveProviders();
  req.DohEndpoints = *doh;
  auto prepared = mx::PrepareSort(std::move(req));
  if (!prepared) {
    const auto& f = prepared.error();
    std::string detail = f.Context == "results root" ? "cannot write to " + s.OutputFolder : f.Detail;
    if (!f.Context.empty()) detail += (detail.empty() ? "" : " ") + std::string("(") + f.Context + ")";
    return failWith(f.Code, detail);
  }
  if (!record) {
    if (auto r = mx::WriteRunRecord(prepared->RunDir, recordOf(prepared->Entries, prepared->S, *doh, files, *a)); !r)
      printErr("tarnwick-cli: warning: this run cannot be resumed: " + r.error().message + "\n");
  }
  platform::installInterruptHandler();
  mx::StartedSort sorting;
  sorting.Prepared = std::move(*prepared);
  sorting.Current = mx::StartPrepared(sorting.Prepared, [&](std::string_view level, std::string_view text) {
    if (level == "error" || level == "warn")
      printErr("tarnwick-cli: " + std::string(level) + ": " + std::string(text) + "\n");
  });
  mx::Run& run = *sorting.Current;
  mx::Resolver& dns = *sorting.Prepared.DNS;
  watchProgress(run, dns, json);
  run.Wait();

  // The closing line and its notes, as the Sort page shows them.
  mx::FinishFigures fin;
  fin.Cancelled = run.Cancelled();
  fin.Rows = static_cast<int64_t>(run.RowCount() + resumed.size());
  fin.ElapsedMs = elapsedMs(run);
  fin.ExportFailed = run.FinalErr.has_value();
  fin.XLSXFailed = !fin.ExportFailed && run.Final && run.Final->XLSXErr.has_value();
  fin.InternalErrors = run.Panics.load();
  std::string message = mx::FinishMessage(fin);
  auto writeErr = run.WriteErr();

  const mx::RowSnapshot rows = run.Rows();
  const int64_t planned = run.Total.load() + static_cast<int64_t>(resumed.size());
  std::span<const mx::Row> allRows = rows.rows();  // a resumed run's rows follow those kept
  if (!resumed.empty()) {
    resumed.insert(resumed.end(), rows.begin(), rows.end());
    allRows = resumed;
  }
  const SortCounts counts = countRows(allRows, entriesRead, planned);
  const bool unanswered = tooManyUnanswered(counts);
  mx::Summary summary = run.Final ? run.Final->Summary : mx::Summarize(allRows);
  std::vector<std::string> codes;
  if (run.RunErr) codes.emplace_back("TW-E503");
  if (fin.ExportFailed || fin.XLSXFailed) codes.emplace_back("TW-E407");
  if (writeErr) codes.emplace_back("TW-E403");
  if (fin.InternalErrors > 0) codes.emplace_back("TW-E902");

  const std::string& runDir = sorting.Prepared.RunDir;
  bool annotateFailed = false;
  const std::vector<std::string> annotated =
      a->has("annotate") ? annotateInputs(files, allRows, sorting.Prepared.S.Dedupe, runDir, annotateFailed)
                         : std::vector<std::string>{};
  if (json) {
    mx::Json doc = mx::Json::object();
    doc["runDir"] = runDir;
    doc["status"] = run.RunErr ? "failed" : fin.Cancelled ? "cancelled" : "complete";
    doc["message"] = message;
    doc["total"] = planned;
    doc["rows"] = fin.Rows;
    doc["entries"] = counts.Entries;
    doc["duplicates"] = counts.Duplicates;
    doc["invalid"] = counts.Invalid;
    doc["domains"] = run.DomainsTotal.load();
    doc["domainsDone"] = run.DomainsDone.load();
    doc["domainsNoAnswer"] = counts.NoAnswer;
    doc["elapsedMs"] = fin.ElapsedMs;
    doc["dnsMode"] = dns.Mode(mx::Context());
    auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
    doc["phasesMs"] = {{"read", ms(readTime)},
                       {"plan", ms(run.Phases.Plan)},
                       {"live", ms(run.Phases.Live)},
                       {"final", ms(run.Phases.Final)}};
    doc["errors"] = codes;
    if (a->has("annotate")) doc["annotated"] = annotated;
    mx::Json providers = mx::Json::array();
    for (const auto& c : summary.Providers) providers.push_back({{"name", c.Name}, {"count", c.Count}, {"pct", c.Pct}});
    doc["providers"] = providers;
    printOut(jsonLine(doc));
  } else {
    std::vector<std::vector<std::string>> table;
    for (const auto& c : summary.Providers) table.push_back({c.Name, mx::commas64(c.Count), percentText(c.Pct)});
    std::string copies;
    for (const auto& path : annotated) copies += "Annotated copy: " + path + "\n";
    printOut("Run folder: " + runDir + "\n" + message + "\n" + countsLine(counts) + "\n" + copies + "\n" +
             formatTable({"Provider", "Addresses", "Share"}, table, {1, 2}));
  }
  if (fin.ExportFailed) printErr("tarnwick-cli: final export: " + run.FinalErr->message + "\n");
  if (writeErr) printErr("tarnwick-cli: live save: " + writeErr->message + "\n");
  if (!fin.Cancelled && noAddressFound(counts) && !sources.empty())  // a resumed or retried run names no list
    printErr("tarnwick-cli: warning: " + noAddressWarning(counts, sources) + "\n");
  if (unanswered) printErr("tarnwick-cli: warning: " + unansweredWarning(counts, lookupTargets(dns), runDir) + "\n");
  leaveToExit(rows);
  if (annotateFailed) codes.emplace_back("TW-E407");
  if (!codes.empty()) return failWith(codes.front());
  if (fin.Cancelled) return kExitCancelled;
  return unanswered && a->has("strict") ? kExitUnanswered : kExitOK;
}

}  // namespace cli
