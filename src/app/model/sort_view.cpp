#include "app/model/sort_view.h"

#include <algorithm>
#include <cstdio>

#include "mx/error_codes.h"
#include "mx/run/sort_counts.h"
#include "platform/fs.h"

namespace app {

std::string baseName(std::string_view path) {
  // Without a separator the whole path is the name; a path that ends in one gives an empty name.
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string loadingText(std::string_view base) {
  return "Loading " + std::string(base) + " \u2026";
}

std::string loadedText(std::string_view base, const mx::Preview& p) {
  std::string out = std::string(base) + " \u2014 " + commas64(static_cast<int64_t>(p.Emails.size())) + " addresses";
  if (p.ColumnPositions.size() > 1) {
    std::string names;
    for (const size_t col : p.ColumnPositions)
      if (col < p.Columns.size()) names += (names.empty() ? "" : ", ") + p.Columns[col];
    out += " (columns " + names + ")";
  } else if (!p.Guessed.empty() && p.Columns.size() > 1) {
    out += " (column " + p.Guessed + ")";
  }
  if (p.HeaderRowNumber > 1) out += " (header row " + std::to_string(p.HeaderRowNumber) + ")";
  if (p.Headerless) out += " (no header row)";
  if (!p.Emails.empty()) {
    out += "  \u00b7  e.g. ";
    for (size_t i = 0; i < std::min<size_t>(3, p.Emails.size()); ++i) out += (i ? ", " : "") + p.Emails[i];
  }
  return out;
}

std::string loadedLogLine(std::string_view base, const mx::Preview& p) {
  return "Loaded " + std::string(base) + ": " + std::to_string(p.Emails.size()) + " addresses.";
}

std::string loadErrorCode(std::string_view path) {
  return mx::SniffExt(path) == ".xls" ? mx::kOldExcelFile : mx::kListUnreadable;
}

std::string loadFailedText(std::string_view base, std::string_view code, std::string_view keptLabel) {
  std::string out = "Could not read " + std::string(base) + " (" + std::string(code) + ").";
  if (!keptLabel.empty()) out += " Still loaded: " + std::string(keptLabel);
  return out;
}

std::string loadFailedLogLine(std::string_view base, std::string_view code) {
  return "Could not read " + std::string(base) + " (" + std::string(code) + ").";
}

namespace {

bool offersAllAddressColumns(const mx::Preview& p) {
  return !p.Headerless && p.AddressColumns.size() > 1;
}

}  // namespace

std::vector<std::string> columnItems(const mx::Preview& p) {
  std::vector<std::string> items = p.Columns;
  if (offersAllAddressColumns(p)) items.emplace_back(kAllAddressColumns);
  return items;
}

mx::ListChoice columnChoice(const mx::Preview& p, int item, std::string_view sheet) {
  mx::ListChoice choice;
  choice.Sheet = sheet;
  if (item >= 0 && static_cast<size_t>(item) < p.Columns.size())
    choice.Columns = {p.Columns[static_cast<size_t>(item)]};
  else if (offersAllAddressColumns(p) && static_cast<size_t>(item) == p.Columns.size())
    choice.AllAddressColumns = true;
  return choice;
}

int columnSelection(const mx::Preview& p) {
  if (offersAllAddressColumns(p) && p.ColumnPositions.size() > 1) return static_cast<int>(p.Columns.size());
  for (size_t i = p.Columns.size(); i-- > 0;)
    if (p.Columns[i] == p.Guessed) return static_cast<int>(i);
  return 0;
}

int sheetSelection(const mx::Preview& p) {
  auto it = std::find(p.Sheets.begin(), p.Sheets.end(), p.Sheet);
  return it == p.Sheets.end() ? -1 : static_cast<int>(it - p.Sheets.begin());
}

SortButtons sortButtons(const SortPageState& s) {
  SortButtons b;
  // A load in progress blocks only the start. The inputs below stay enabled, so another file can
  // be chosen while one is still being read.
  b.start = !s.running && !s.loading;
  b.pauseAndCancel = s.running;
  b.inputs = !s.running;
  b.clearFile = !s.running && s.fileLoaded;
  b.columnBox = !s.running && s.fileLoaded && s.columns > 1;
  b.sheetBox = !s.running && s.fileLoaded && s.sheets > 1;
  b.pauseCaption = s.running && s.paused ? "Resume" : "Pause";
  return b;
}

std::string shareText(int64_t count, int64_t sum) {
  // Guards the division: before any address is counted the share stays blank.
  if (sum == 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", static_cast<double>(count) * 100.0 / static_cast<double>(sum));
  return buf;
}

bool LiveTable::update(mx::LiveCountsSnapshot snapshot) {
  // Any different version is taken, a lower one too, so the counter may start again with a new
  // run.
  if (snapshot.Version == version_) return false;
  counts_ = std::move(snapshot.Counts);
  version_ = snapshot.Version;
  sum_ = 0;
  for (const auto& c : counts_) sum_ += c.Count;
  return true;
}

void LiveTable::clear() {
  counts_.clear();
  sum_ = 0;
  // Back to "none shown", so the next snapshot is accepted even if its version equals the one just
  // cleared.
  version_ = -1;
}

std::string LiveTable::cell(size_t row, int column) const {
  if (row >= counts_.size()) return "";
  const mx::Count& c = counts_[row];
  switch (column) {
    case 0:
      return c.Name;
    case 1:
      return commas64(c.Count);
    case 2:
      return shareText(c.Count, sum_);
    default:
      return "";
  }
}

mx::ProgressFigures progressFigures(const mx::Run& run, std::chrono::system_clock::time_point now) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - run.StartedAt()).count();
  // The counters are loaded one after another, so during a run they can come from slightly
  // different moments.
  return {run.Done.load(), run.Total.load(), run.DomainsDone.load(), run.DomainsTotal.load(),
          elapsed,         run.Paused(),     run.Cancelled()};
}

RunLogRoute routeRunLog(std::string_view level, std::string_view text) {
  RunLogRoute r;
  // The two flags are independent: a "warn" line containing "error:" goes to both places, while an
  // "error" line starting with "Finished:" goes to the diagnostic log only. The text comparison is
  // case-sensitive.
  r.diagnostic = level == "error" || text.find("error:") != std::string_view::npos;
  r.logsPage = !text.starts_with("Finished:") && !text.starts_with("Cancelled:");
  return r;
}

std::string runDiagnosticLine(std::string_view level, std::string_view text) {
  return "run " + std::string(level) + ": " + std::string(text);
}

std::string runStartLine(int64_t workers, std::string_view mode) {
  return "run start workers=" + std::to_string(workers) + " mode=" + std::string(mode);
}

std::string savingLiveLine(std::string_view runDir) {
  return "Saving live to run folder " + baseName(runDir) + ".";
}

std::string dnsModeLine(const std::string& mode) {
  return "DNS mode: " + mx::dnsModeLabel(mode) + ".";
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// What the closing line adds about the entries and the lookups: short, as the status line is one line.
std::string lookupNote(const mx::SortCounts& c, const SortLookups& lookups, bool cancelled) {
  if (!cancelled && mx::NoAddressFound(c))
    return " Not one of the " + commas64(c.Invalid) +
           " entries is an email address: check the file's email column or the pasted text.";
  if (mx::TooManyUnanswered(c)) {
    const std::string where =
        lookups.mode == "doh"
            ? std::string(lookups.autoChoseDoH ? "over DNS-over-HTTPS (the DNS servers did not answer either)"
                                               : "over DNS-over-HTTPS")
            : "from " + joined(lookups.servers);
    return " " + commas64(c.NoAnswer) + " of " + commas64(c.Domains) + " domains got no DNS answer " + where + ".";
  }
  if (lookups.autoChoseDoH) return " The DNS servers did not answer, so DNS-over-HTTPS was asked.";
  return "";
}

}  // namespace

std::string dnsSwitchNotice(const SortLookups& lookups) {
  return "The DNS servers (" + joined(lookups.servers) +
         ") did not answer a test lookup, so this sort asks DNS-over-HTTPS instead. With the DNS mode "
         "\"Direct DNS (servers below)\" on the Settings page they are asked all the same.";
}

RunEnd runEnd(const mx::Run& run, const SortLookups& lookups, std::chrono::system_clock::time_point now,
              std::span<const mx::Row> wholeSort) {
  const mx::RowSnapshot own = run.Rows();
  const std::span<const mx::Row> rows = wholeSort.empty() ? own.rows() : wholeSort;
  mx::FinishFigures f;
  f.Cancelled = run.Cancelled();
  f.Rows = static_cast<int64_t>(rows.size());
  f.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - run.StartedAt()).count();
  f.ExportFailed = run.FinalErr.has_value();
  f.XLSXFailed = !f.ExportFailed && run.Final && run.Final->XLSXErr.has_value();
  f.InternalErrors = run.Panics.load();
  RunEnd end;
  end.message = mx::FinishMessage(f) + lookupNote(mx::CountRows(rows, 0, 0), lookups, f.Cancelled);
  if (run.RunErr) end.reports.push_back({mx::kSortFailed, run.RunErr->message, "run"});
  if (f.ExportFailed) end.reports.push_back({mx::kExportFailed, run.FinalErr->message, "finalize"});
  if (f.XLSXFailed) end.reports.push_back({mx::kExportFailed, run.Final->XLSXErr->message, "xlsx"});
  if (auto err = run.WriteErr()) end.reports.push_back({mx::kResultsFolderFailed, err->message, "live save"});
  return end;
}

std::string copiesNote(std::span<const mx::AnnotateOutcome> outcomes) {
  std::vector<std::string> names;
  std::string notes;
  for (const mx::AnnotateOutcome& o : outcomes) {
    if (o.Copy) names.push_back(baseName(o.Copy->Path));
    if (!o.Note.empty()) notes += " " + o.Note;
  }
  return (names.empty() ? std::string() : " Saved with the results: " + joined(names) + ".") + notes;
}

std::vector<PendingReport> copiesReports(std::span<const mx::AnnotateOutcome> outcomes) {
  std::vector<PendingReport> reports;
  for (const mx::AnnotateOutcome& o : outcomes)
    if (o.Failed) reports.push_back({mx::kExportFailed, o.Note, "annotated copy"});
  return reports;
}

std::string resultsFolderToOpen(std::string_view lastFolder, const std::function<bool(std::string_view)>& isDir) {
  if (lastFolder.empty()) return "";
  std::string providers = platform::joinPath(lastFolder, mx::kProvidersDirName);
  // The subfolder is tried first; the folder itself is the answer only if that one is not there.
  if (isDir(providers)) return providers;
  if (isDir(lastFolder)) return std::string(lastFolder);
  return "";
}

}  // namespace app
