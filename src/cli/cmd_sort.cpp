#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "mx/export/export.h"
#include "mx/input/preview.h"
#include "mx/run/sort_start.h"
#include "mx/run/sort_text.h"
#include "mx/text/json.h"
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
    "  --out DIR             results folder (default: the setting, else the automatic folder)\n";
// The DNS options come between the two parts.
constexpr std::string_view kUsageTail =
    "  --workers N           parallel lookups, at least 1\n"
    "  --no-dedupe           keep repeated addresses\n"
    "  --no-fallback-a       no address lookup for domains without MX records\n"
    "  --json                print one JSON object instead of the text report\n"
    "\n"
    "Exit codes: 0 finished, 1 a failure (its TW- code on standard error; a run whose files\n"
    "could not all be written counts as one), 2 bad usage, 130 cancelled.\n";

constexpr int kExitCancelled = 130;

std::vector<OptionSpec> sortSpecs() {
  std::vector<OptionSpec> specs = kDnsOptions;
  specs.insert(specs.end(), {{"column", true, false},
                             {"sheet", true, false},
                             {"out", true, false},
                             {"workers", true, false},
                             {"no-dedupe", false, false},
                             {"no-fallback-a", false, false},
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

// A bar of the run's per mille and the Sort page's progress text, redrawn in place on a terminal.
std::string barLine(const mx::Run& run, int columns) {
  const int width = 24;
  int64_t permille = mx::progressPermille(run.Done.load(), run.Total.load());
  int filled = static_cast<int>(permille * width / 1000);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "] ";
  std::string line = bar + mx::ProgressText(figures(run));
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

void watchProgress(mx::Run& run, bool quiet) {
  const bool live = !quiet && platform::stderrIsTerminal();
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
    if (quiet) continue;
    if (live) {
      printErr(barLine(run, platform::terminalColumns()));
    } else if (std::chrono::steady_clock::now() - lastPlain >= std::chrono::seconds(2)) {
      lastPlain = std::chrono::steady_clock::now();
      printErr(mx::ProgressText(figures(run)) + "\n");
    }
  }
  if (live) printErr("\r\x1b[2K");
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
  if (auto out = a->value("out")) {
    if (out->empty()) return usageError("sort", "--out wants a folder");
    s.OutputFolder = platform::absolutePath(*out);
  }
  if (a->has("no-dedupe")) s.Dedupe = false;
  if (a->has("no-fallback-a")) s.FallbackA = false;
  const bool json = a->has("json");

  // Files first, in the order given; then the pasted text of standard input.
  const auto readStart = std::chrono::steady_clock::now();
  std::vector<std::string> entries;
  std::string pasted;
  bool stdinTaken = false;
  for (const auto& path : a->positionals) {
    if (path == "-") {
      if (stdinTaken) return usageError("sort", "'-' given twice");
      stdinTaken = true;
      pasted = platform::readAllStdin();
      continue;
    }
    auto p = mx::PreviewFile(path, a->value("column").value_or(""), a->value("sheet").value_or(""));
    if (!p) return failWith(mx::SniffExt(path) == ".xls" ? "TW-E402" : "TW-E401", path + ": " + p.error().message);
    appendEntries(entries, mx::CollectEmails(std::move(p->Emails), ""));
  }
  if (stdinTaken) appendEntries(entries, mx::CollectEmails({}, mx::decodeText(std::move(pasted))));

  const auto readTime = std::chrono::steady_clock::now() - readStart;
  mx::SortRequest req;
  req.Entries = std::move(entries);
  req.S = s;
  req.Active = loadActiveProviders();
  req.ExeDir = platform::executableDir();
  req.DocumentsDir = platform::documentsDir();
  req.DohEndpoints = std::move(*doh);
  platform::installInterruptHandler();
  auto started = mx::StartSort(std::move(req), [&](std::string_view level, std::string_view text) {
    if (level == "error" || level == "warn")
      printErr("tarnwick-cli: " + std::string(level) + ": " + std::string(text) + "\n");
  });
  if (!started) {
    const auto& f = started.error();
    std::string detail = f.Detail;
    if (!f.Context.empty()) detail += (detail.empty() ? "" : " ") + std::string("(") + f.Context + ")";
    return failWith(f.Code, detail);
  }
  mx::Run& run = *started->Current;
  if (!started->Prepared.Root.Message.empty()) printErr("tarnwick-cli: " + started->Prepared.Root.Message + "\n");
  watchProgress(run, json);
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

  mx::Summary summary = run.Final ? run.Final->Summary : mx::Summarize(run.Rows().rows());
  std::vector<std::string> codes;
  if (run.RunErr) codes.emplace_back("TW-E503");
  if (fin.ExportFailed || fin.XLSXFailed) codes.emplace_back("TW-E407");
  if (writeErr) codes.emplace_back("TW-E403");
  if (fin.InternalErrors > 0) codes.emplace_back("TW-E902");

  if (json) {
    mx::Json doc = mx::Json::object();
    doc["runDir"] = started->Prepared.RunDir;
    doc["status"] = run.RunErr ? "failed" : fin.Cancelled ? "cancelled" : "complete";
    doc["message"] = message;
    doc["total"] = run.Total.load();
    doc["rows"] = fin.Rows;
    doc["domains"] = run.DomainsTotal.load();
    doc["domainsDone"] = run.DomainsDone.load();
    doc["elapsedMs"] = fin.ElapsedMs;
    doc["dnsMode"] = started->Prepared.DNS->Mode(mx::Context());
    auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
    doc["phasesMs"] = {{"read", ms(readTime)},
                       {"plan", ms(run.Phases.Plan)},
                       {"live", ms(run.Phases.Live)},
                       {"final", ms(run.Phases.Final)}};
    doc["errors"] = codes;
    mx::Json providers = mx::Json::array();
    for (const auto& c : summary.Providers) providers.push_back({{"name", c.Name}, {"count", c.Count}, {"pct", c.Pct}});
    doc["providers"] = providers;
    printOut(jsonLine(doc));
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : summary.Providers) rows.push_back({c.Name, mx::commas64(c.Count), percentText(c.Pct)});
    printOut("Run folder: " + started->Prepared.RunDir + "\n" + message + "\n\n" +
             formatTable({"Provider", "Addresses", "Share"}, rows, {1, 2}));
  }
  if (fin.ExportFailed) printErr("tarnwick-cli: final export: " + run.FinalErr->message + "\n");
  if (writeErr) printErr("tarnwick-cli: live save: " + writeErr->message + "\n");
  leaveToExit(run.Rows());
  if (!codes.empty()) return failWith(codes.front());
  return fin.Cancelled ? kExitCancelled : kExitOK;
}

}  // namespace cli
