#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/sort_input.h"
#include "cli/sort_options.h"
#include "cli/sort_report.h"
#include "cli/sort_watch.h"
#include "mx/error_codes.h"
#include "mx/export/export.h"
#include "mx/run/annotate_lists.h"
#include "mx/run/resume.h"
#include "mx/run/sort_start.h"
#include "mx/run/sort_text.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace cli {

namespace {

constexpr int kExitCancelled = 130;
constexpr int kExitStrict = 3;  // --strict: too many domains without an answer, or not one address

// What a run folder records of a new sort, for --resume, but its entries: the sort lends them.
mx::RunRecord recordOf(const SortSettings& settings, const SortInput& in, const SortOptions& o) {
  std::vector<mx::RunSource> sources;
  for (const ListFile& f : in.Files)
    sources.push_back({platform::absolutePath(f.Path), o.Choice.Columns, o.Choice.AllAddressColumns, o.Choice.Sheet});
  return mx::NewRunRecord(settings.RunSettings, std::move(sources), settings.DoHEndpoints);
}

// Prepares the run folder (with its record, unless resumed) and starts the run on in's entries, which it
// takes. Prints a failure and gives its exit code.
std::expected<mx::StartedSort, int> startSort(const SortOptions& o, const SortSettings& settings, SortInput& in) {
  mx::SortRequest req;
  req.Entries = std::move(in.Entries);
  req.Resume = std::move(in.Resume);
  req.RunSettings = settings.RunSettings;
  req.Active = loadActiveProviders();
  req.DoHEndpoints = settings.DoHEndpoints;
  if (!settings.Record) req.Record = recordOf(settings, in, o);
  auto prepared = mx::PrepareSort(std::move(req));
  if (!prepared) {
    const auto& f = prepared.error();
    std::string detail =
        f.Context == "results root" ? "cannot write to " + settings.RunSettings.OutputFolder : f.Detail;
    if (!f.Context.empty()) detail += (detail.empty() ? "" : " ") + std::string("(") + f.Context + ")";
    return std::unexpected(failWith(f.Code, detail));
  }
  if (prepared->RecordErr)
    printErr("tarnwick-cli: warning: this run cannot be resumed: " + prepared->RecordErr->message + "\n");
  platform::installInterruptHandler();
  mx::StartedSort sorting;
  sorting.Prepared = std::move(*prepared);
  sorting.Current = mx::StartPrepared(sorting.Prepared, [](std::string_view level, std::string_view text) {
    if (level == "error" || level == "warn")
      printErr("tarnwick-cli: " + std::string(level) + ": " + std::string(text) + "\n");
  });
  return sorting;
}

// All rows of the sort: a resumed run's own rows follow those it kept, and are added to kept for that.
std::span<const mx::Row> joinRows(std::vector<mx::Row>& kept, const mx::RowSnapshot& own) {
  if (kept.empty()) return own.rows();
  kept.insert(kept.end(), own.begin(), own.end());
  return kept;
}

// The closing figures of a finished sort over all its rows, of which the first keptRows came from the run
// being resumed. REQUIRES: the run has finished.
SortClosing closingFigures(mx::StartedSort& sorting, const SortInput& in, int64_t keptRows,
                           std::span<const mx::Row> rows) {
  const mx::Run& run = *sorting.Current;
  mx::Resolver& dns = *sorting.Prepared.DNS;
  mx::FinishFigures fin;
  fin.Cancelled = run.Cancelled();
  fin.Rows = static_cast<int64_t>(run.RowCount()) + keptRows;
  fin.ElapsedMs = elapsedMs(run);
  fin.ExportFailed = run.FinalErr.has_value();
  fin.XLSXFailed = !fin.ExportFailed && run.Final && run.Final->XLSXErr.has_value();
  fin.InternalErrors = run.Panics.load();
  const auto writeErr = run.WriteErr();

  SortClosing c;
  c.RunDir = sorting.Prepared.RunDir;
  // As the run folder's status says: a sort whose files are not all whole failed, whatever else it was.
  const bool failed = run.RunErr || writeErr || fin.ExportFailed || fin.XLSXFailed;
  c.Status = failed ? "failed" : fin.Cancelled ? "cancelled" : "complete";
  c.Message = mx::FinishMessage(fin);
  c.Cancelled = fin.Cancelled;
  c.Planned = run.Total.load() + keptRows;
  c.Rows = fin.Rows;
  c.Counts = mx::CountRows(rows, in.EntriesRead, c.Planned);
  c.TooManyUnanswered = mx::TooManyUnanswered(c.Counts);
  c.NoAddress = !fin.Cancelled && mx::NoAddressFound(c.Counts);
  // A resumed run looks up only the domains it did not keep; the report counts the whole sort's.
  const int64_t keptDomains = mx::CountRows(rows.first(static_cast<size_t>(keptRows)), 0, 0).Domains;
  c.Domains = keptDomains + run.DomainsTotal.load();
  c.DomainsDone = keptDomains + run.DomainsDone.load();
  c.DomainsLookedUp = run.DomainsDone.load();
  c.ElapsedMs = fin.ElapsedMs;
  c.DNSMode = dns.Mode(mx::Context());
  c.Phases = {in.ReadTime, run.Phases.Plan, run.Phases.Live, run.Phases.Final};
  c.LookupsParked = run.LookupsParked;
  c.ParkedPeak = run.ParkedPeak;
  if (run.RunErr) c.Errors.emplace_back(mx::kSortFailed);
  if (fin.ExportFailed || fin.XLSXFailed) c.Errors.emplace_back(mx::kExportFailed);
  if (writeErr) c.Errors.emplace_back(mx::kResultsFolderFailed);
  if (fin.InternalErrors > 0) c.Errors.emplace_back(mx::kTaskFailed);
  c.Providers = run.Final ? run.Final->Summary.Providers : mx::Summarize(rows).Providers;

  if (fin.ExportFailed) c.Warnings.push_back("tarnwick-cli: final export: " + run.FinalErr->message + "\n");
  if (writeErr) c.Warnings.push_back("tarnwick-cli: live save: " + writeErr->message + "\n");
  if (c.NoAddress) c.Warnings.push_back("tarnwick-cli: warning: " + noAddressWarning(c.Counts, in.Sources) + "\n");
  if (c.TooManyUnanswered)
    c.Warnings.push_back("tarnwick-cli: warning: " + unansweredWarning(c.Counts, lookupTargets(dns), c.RunDir) + "\n");
  if (fin.Cancelled) c.Warnings.push_back("tarnwick-cli: " + resumeNotice(c.RunDir) + "\n");
  return c;
}

// What --annotate made.
struct AnnotatedCopies {
  std::vector<std::string> Paths;
  bool Failed = false;  // a copy that could be made was not
};

// The annotated copies of the list files, beside the run's files. Prints why a copy was not made.
AnnotatedCopies annotateInputs(const std::vector<ListFile>& files, std::span<const mx::Row> rows, bool dedupe,
                               const std::string& runDir) {
  std::vector<mx::AnnotateSource> sources;
  for (const ListFile& f : files) sources.push_back({f.Path, f.Path, &f.Read});
  AnnotatedCopies made;
  for (const mx::AnnotateOutcome& o : mx::AnnotateLists(sources, rows, dedupe, runDir)) {
    if (o.Copy) made.Paths.push_back(o.Copy->Path);
    made.Failed = made.Failed || o.Failed;
    if (!o.Note.empty()) printErr("tarnwick-cli: --annotate: " + o.Note + "\n");
  }
  return made;
}

// The exit code of a finished sort: its first failure's (printed), else cancelled, else, under --strict,
// too many domains without a DNS answer or lists without one address.
int exitCode(const SortClosing& c, bool annotateFailed, bool strict) {
  if (!c.Errors.empty()) return failWith(c.Errors.front());
  if (annotateFailed) return failWith(mx::kExportFailed);
  if (c.Cancelled) return kExitCancelled;
  return strict && (c.TooManyUnanswered || c.NoAddress) ? kExitStrict : kExitOK;
}

// A finished sort's rows and their classes are millions of small blocks; freeing them one by one took a
// tenth of a large sort's time just before the process ends, so a snapshot keeps them for the system to
// take back at exit (the run itself still ends and joins its threads).
void leaveToExit(mx::RowSnapshot rows) {
  static auto* kept = new std::vector<mx::RowSnapshot>();  // reachable to the end: not a leak
  kept->push_back(std::move(rows));
}

}  // namespace

int runSort(std::span<const std::string> args) {
  auto o = parseSortOptions(args);
  if (!o) return usageError("sort", o.error().message);
  if (o->Help) {
    printOut(sortUsage());
    return kExitOK;
  }
  auto settings = sortSettings(*o);
  if (!settings) return settings.error();
  auto input = gatherInput(*o, *settings);
  if (!input) return input.error();
  auto sorting = startSort(*o, *settings, *input);
  if (!sorting) return sorting.error();
  mx::Run& run = *sorting->Current;
  watchProgress(run, *sorting->Prepared.DNS, o->JSON);
  run.Wait();

  const mx::RowSnapshot own = run.Rows();
  const auto keptRows = static_cast<int64_t>(input->Kept.size());
  const std::span<const mx::Row> rows = joinRows(input->Kept, own);
  const SortClosing closing = closingFigures(*sorting, *input, keptRows, rows);
  const AnnotatedCopies copies =
      o->Annotate ? annotateInputs(input->Files, rows, sorting->Prepared.RunSettings.Dedupe, closing.RunDir)
                  : AnnotatedCopies{};
  printOut(o->JSON ? sortReportJSON(closing, o->Annotate ? &copies.Paths : nullptr)
                   : sortReportText(closing, copies.Paths));
  for (const std::string& line : closing.Warnings) printErr(line);
  leaveToExit(own);
  return exitCode(closing, copies.Failed, o->Strict);
}

}  // namespace cli
