#pragma once
// The Sort page without its window: the file label and log lines of a load, which loads count, which
// buttons are enabled, the live table's cells, the progress text, where the run's log lines go and what
// the page says and reports when a run ends.
//
// Free functions and two small records. LoadGenerations may be used from any thread; LiveTable belongs
// to the user-interface thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/pending_report.h"
#include "mx/export/export.h"
#include "mx/input/parse.h"
#include "mx/run/annotate_lists.h"
#include "mx/run/run.h"
#include "mx/run/sort_text.h"

namespace app {

using mx::commas64;

inline constexpr std::string_view kNoFileText = "No file loaded. Supported: .txt, .csv, .tsv, .xlsx, .xlsm";
// The status line before anything has started, and after a sort that could not begin.
inline constexpr std::string_view kReadyText = "Ready.";
inline constexpr std::string_view kCancellingText = "Cancelling\u2026 saving what is finished.";
// The status line while the copies of the list with the results are written, after the run.
inline constexpr std::string_view kSavingCopiesText = "Saving a copy of the list with the results\u2026";

// The last component of a path, cut at '/' or '\'.
std::string baseName(std::string_view path);

// "Loading leads.csv …"
std::string loadingText(std::string_view base);
// "leads.csv — 1,234 addresses (column Email) (no header row)  ·  e.g. a@x.test, b@y.test, c@z.test";
// "(columns Email, Email 2)" for a list read from several columns, and "(header row 3)" when the header
// is not the table's first row (title rows above it).
std::string loadedText(std::string_view base, const mx::Preview& p);
// "Loaded leads.csv: 1234 addresses."
std::string loadedLogLine(std::string_view base, const mx::Preview& p);
// TW-E402 for the ".xls" refusal, TW-E401 for every other failure to read a list.
std::string loadErrorCode(std::string_view path);
// The file label after a failed load: "Could not read broken.xlsx (TW-E401).", then, when an earlier
// file stays loaded (Start sorts it), " Still loaded: " and that file's label.
std::string loadFailedText(std::string_view base, std::string_view code, std::string_view keptLabel);
// "Could not read leads.csv (TW-E401)."
std::string loadFailedLogLine(std::string_view base, std::string_view code);

// The column box's last item when a table has more than one column of addresses: every one of them is read.
inline constexpr std::string_view kAllAddressColumns = "All address columns";
// The column box's items: the table's columns, then kAllAddressColumns when it is offered.
std::vector<std::string> columnItems(const mx::Preview& p);
// The column box's selection: kAllAddressColumns for a list read from several columns, else the last
// column equal to Guessed, else the first.
int columnSelection(const mx::Preview& p);
// What a reload reads when the column box's item is chosen, in sheet.
mx::ListChoice columnChoice(const mx::Preview& p, int item, std::string_view sheet);
// The sheet box's selection: the sheet equal to Sheet, else -1 (none).
int sheetSelection(const mx::Preview& p);

// Numbers the loads: only the result of the latest one counts. Any thread.
class LoadGenerations {
 public:
  int64_t begin() { return latest_.fetch_add(1) + 1; }
  bool isLatest(int64_t generation) const { return latest_.load() == generation; }

 private:
  std::atomic<int64_t> latest_{0};
};

struct SortPageState {
  bool running = false;  // R
  bool loading = false;  // L
  bool fileLoaded = false;
  size_t columns = 0;  // of the loaded preview
  size_t sheets = 0;
  bool paused = false;  // a current run exists and is paused
};

struct SortButtons {
  bool start = false;
  bool pauseAndCancel = false;
  bool inputs = false;  // Open file, Clear input, Choose, Use default
  bool clearFile = false;
  bool columnBox = false;
  bool sheetBox = false;
  std::string_view pauseCaption;  // "Pause" or "Resume"
};

SortButtons sortButtons(const SortPageState& s);

// "12.5%" for 1 of 8; empty when the sum is 0.
std::string shareText(int64_t count, int64_t sum);

// The rows of the live table and the LiveCounts version they came from (-1 when none).
class LiveTable {
 public:
  // Takes the snapshot when its version differs from the one shown; true when it did.
  bool update(mx::LiveCountsSnapshot snapshot);
  void clear();
  size_t size() const { return counts_.size(); }
  int64_t version() const { return version_; }
  // Column 0 the name, 1 the count with commas, 2 the share of the sum of all rows; empty beyond the table.
  std::string cell(size_t row, int column) const;

 private:
  std::vector<mx::Count> counts_;
  int64_t sum_ = 0;
  int64_t version_ = -1;
};

// The figures of a run for the progress text, with the time elapsed since it started until now.
mx::ProgressFigures progressFigures(const mx::Run& run, std::chrono::system_clock::time_point now);

// Where a line of the run's log goes: the diagnostic log for errors ("run %s: %s"), the Logs page for
// every line but the run's own closing line, which the page shows itself.
struct RunLogRoute {
  bool diagnostic = false;
  bool logsPage = false;
};
RunLogRoute routeRunLog(std::string_view level, std::string_view text);
std::string runDiagnosticLine(std::string_view level, std::string_view text);

// "run start workers=10 mode=auto"
std::string runStartLine(int64_t workers, std::string_view mode);
// "Saving live to run folder 2024-03-07_091502_ab12."
std::string savingLiveLine(std::string_view runDir);
// "DNS mode: direct DNS."
std::string dnsModeLine(const std::string& mode);

// Where a sort's lookups went, known once its resolver has settled its mode (mode "auto" probes first).
struct SortLookups {
  std::string mode;                  // "system" or "doh"
  std::vector<std::string> servers;  // the DNS servers of the settings
  bool autoChoseDoH = false;         // mode "auto" went to DNS-over-HTTPS: the servers did not answer its probe
};

// Ends the progress text of a sort that asks DNS-over-HTTPS because the servers did not answer.
inline constexpr std::string_view kOverDoHNote = "  \u00b7  over DNS-over-HTTPS: the DNS servers did not answer";
// The log's line when mode "auto" chose DNS-over-HTTPS, naming the servers and what to do about it.
std::string dnsSwitchNotice(const SortLookups& lookups);

// What the page shows and records when a run has ended: the closing line and its reports (TW-E503 for a
// run that could not do its work, TW-E407 for the final export or its workbook, TW-E403 for a live-save
// error). The closing line also says when more than a fifth of the domains got no DNS answer (naming the
// servers, or DNS-over-HTTPS), when not one entry was an address, and when mode "auto" chose
// DNS-over-HTTPS. A run that continued an earlier one's folder is counted over wholeSort, the rows kept
// from that run followed by the run's own; empty: the run's own rows. REQUIRES: the run has ended.
struct RunEnd {
  std::string message;
  std::vector<PendingReport> reports;
};
RunEnd runEnd(const mx::Run& run, const SortLookups& lookups, std::chrono::system_clock::time_point now,
              std::span<const mx::Row> wholeSort = {});

// What the closing line adds about the copies of the list with the results: " Saved with the results: "
// and the copies' names, then what each note says (a list without columns, a copy that failed).
std::string copiesNote(std::span<const mx::AnnotateOutcome> outcomes);
// The reports of the copies that could be made and were not (TW-E407, context "annotated copy").
std::vector<PendingReport> copiesReports(std::span<const mx::AnnotateOutcome> outcomes);

// The folder Open Results folder shows for the last results folder: its "providers" subfolder when that
// is a folder, else the folder itself when it is one; empty when neither (the results root is opened).
std::string resultsFolderToOpen(std::string_view lastFolder, const std::function<bool(std::string_view)>& isDir);

}  // namespace app
