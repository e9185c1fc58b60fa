// The Sort page: the input list (a file and the paste box), the results folder, the run's buttons, its
// progress and the live table of addresses per provider group.
#include "app/pages/sort_page.h"

#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "app/model/resume_offer.h"
#include "app/model/sort_view.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_controls.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/pages/results_page.h"
#include "app/shell/app_state.h"
#include "app/shell/run_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/dialogs.h"
#include "app/toolkit/vlist.h"
#include "apperr/apperr.h"
#include "frame/app_log.h"
#include "frame/startup_log.h"
#include "frame/tasks.h"
#include "mx/config/store.h"
#include "mx/input/preview.h"
#include "mx/run/annotate_lists.h"
#include "mx/run/results_folder.h"
#include "mx/run/resume.h"
#include "mx/run/sort_start.h"
#include "mx/run/unfinished_run.h"
#include "mx/text/jsstr.h"
#include "platform/env.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace app {

namespace {

constexpr std::string_view kDefaultFolderText = "Results folder next to the app (default)";

struct Controls {
  HWND intro, openFile, fileLabel, columnLabel, columnBox, sheetLabel, sheetBox, clearFile, pasteLabel, clearInput,
      pasteBox, folderLabel, folderPath, chooseFolder, defaultFolder, start, pause, cancel, openResults, progress,
      status, liveLabel;
  HWND annotate, resumeLine, resumeRun, dismissResume;
  vlist* live;
};

// User-interface thread only.
Controls page{};
bool gCreated = false;
std::string gLoadedPath;                       // empty when no file is loaded
mx::RunSource gLoadedAs;                       // how gLoadedPath was read, as a run records it
std::shared_ptr<const mx::Preview> gPreview;   // of gLoadedPath
std::optional<mx::UnfinishedRun> gUnfinished;  // the newest unfinished run below the results folder
std::set<std::string> gDismissed;              // run folders whose offer was dismissed in this session
struct {
  int width = 0, height = 0, top = 0;
} gLaidOut;  // the page's last layout, for the offer's line coming and going
LiveTable gLive;
bool gOverDoH = false;       // the running sort asks DNS-over-HTTPS as its servers did not answer
bool gSavingCopies = false;  // the ended sort's task writes the copies of the list: the status line says so

// Shared with the background tasks (the run, the running flag and the last folder are in run_state.h).
LoadGenerations gLoads;
LoadGenerations gScans;  // looks for an unfinished run; only the latest counts
std::atomic<bool> gLoading{false};

HWND label(std::string_view text, DWORD extra = 0, int id = 0) {
  return pageLabel(Page::Sort, text, extra, id);
}
HWND button(std::string_view text, int id) {
  return pageButton(Page::Sort, text, id);
}

// CB_RESETCONTENT also drops the earlier choice, so a negative selection leaves the box with
// nothing chosen. CB_SETCURSEL sent from code raises no CBN_SELCHANGE; otherwise filling the boxes
// after a load would start another load through onSortCommand.
void fillCombo(HWND combo, const std::vector<std::string>& items, int selection) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const auto& item : items) comboAdd(combo, item);
  if (selection >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void updateButtons() {
  if (!gCreated) return;
  SortPageState s;
  s.running = sortRunning();
  s.loading = gLoading.load();
  s.fileLoaded = !gLoadedPath.empty();
  s.columns = gPreview ? gPreview->Columns.size() : 0;
  s.sheets = gPreview ? gPreview->Sheets.size() : 0;
  const std::shared_ptr<mx::Run> run = currentRun();
  s.paused = run && run->Paused();
  const SortButtons b = sortButtons(s);
  EnableWindow(page.start, b.start);
  EnableWindow(page.pause, b.pauseAndCancel);
  EnableWindow(page.cancel, b.pauseAndCancel);
  for (HWND h : {page.openFile, page.clearInput, page.chooseFolder, page.defaultFolder}) EnableWindow(h, b.inputs);
  EnableWindow(page.clearFile, b.clearFile);
  EnableWindow(page.columnBox, b.columnBox);
  EnableWindow(page.sheetBox, b.sheetBox);
  EnableWindow(page.openResults, TRUE);
  if (getText(page.pause) != b.pauseCaption) setText(page.pause, b.pauseCaption);
}

// The offer's line: the run it offers to continue, its text and buttons, with the page's other rows above
// and below; nothing of it is seen when nothing is offered (its controls are then empty and disabled, so
// that the page's tab order skips them).
void placeResumeOffer(int width, int y) {
  const bool offered = !getText(page.resumeLine).empty();
  const auto s = scaled;
  const int m = s(14), w = width - 2 * m;
  if (!offered) {
    for (HWND h : {page.resumeLine, page.resumeRun, page.dismissResume}) move(h, 0, 0, 0, 0);
    return;
  }
  move(page.resumeLine, m + s(340), y + s(4), w - s(340) - s(196), s(20));
  move(page.resumeRun, width - m - s(188), y, s(90), s(24));
  move(page.dismissResume, width - m - s(90), y, s(90), s(24));
}

// Shows the unfinished run found last unless it was dismissed or a sort is running.
void showResumeOffer() {
  const bool offer = gUnfinished && !sortRunning() && !gDismissed.contains(gUnfinished->RunDir);
  const std::string text = offer ? unfinishedRunText(*gUnfinished) : std::string();
  if (getText(page.resumeLine) == text) return;
  setText(page.resumeLine, text);
  EnableWindow(page.resumeRun, offer);
  EnableWindow(page.dismissResume, offer);
  if (gLaidOut.width > 0) layoutSort(gLaidOut.width, gLaidOut.height, gLaidOut.top);
}

// Looks on a task for the newest unfinished run below the results folder (a folder of many runs takes a
// while to read); a later look, after the folder changed, wins. The folder is found as a sort finds it,
// except that a missing one, which holds no runs, is not made: a sort would make it and go there.
void findUnfinishedRun() {
  const int64_t generation = gScans.begin();
  frame::goSafe("scan", [generation, folder = settings().OutputFolder, exe = exeDir()] {
    const auto probe = [](std::string_view dir) { return !platform::isDir(dir) || mx::CanWriteDir(dir); };
    const mx::ResultsRoot root = mx::ResolveResultsRoot(folder, exe, platform::documentsDir(), probe);
    std::optional<mx::UnfinishedRun> found = mx::FindUnfinishedRun(root.Root);
    frame::ui([generation, found = std::move(found)] {
      if (!gScans.isLatest(generation)) return;
      gUnfinished = found;
      showResumeOffer();
    });
  });
}

// The drop-downs as the loaded preview has them, or empty without one.
void showPreviewChoices() {
  fillCombo(page.columnBox, gPreview ? columnItems(*gPreview) : std::vector<std::string>(),
            gPreview ? columnSelection(*gPreview) : -1);
  fillCombo(page.sheetBox, gPreview ? gPreview->Sheets : std::vector<std::string>(),
            gPreview ? sheetSelection(*gPreview) : -1);
}

void onLoaded(int64_t generation, const mx::RunSource& read, std::shared_ptr<mx::Result<mx::Preview>> result) {
  const std::string& path = read.Path;
  if (!gLoads.isLatest(generation)) return;  // a later load is under way
  gLoading = false;
  const std::string base = baseName(path);
  if (!*result) {
    const std::string code = loadErrorCode(path);
    apperr::Report(code, result->error().message, "load list");
    frame::appLog("warn", loadFailedLogLine(base, code));
    // The earlier file stays in force: the label and the drop-downs name what Start sorts, not the column
    // or sheet that was just asked for.
    const std::string kept = gPreview ? loadedText(baseName(gLoadedPath), *gPreview) : std::string();
    setText(page.fileLabel, loadFailedText(base, code, kept));
    showPreviewChoices();
    updateButtons();
    showError(code, result->error().message);
    return;
  }
  gLoadedPath = path;
  gLoadedAs = read;
  gPreview = std::make_shared<const mx::Preview>(std::move(**result));
  showPreviewChoices();
  setText(page.fileLabel, loadedText(base, *gPreview));
  frame::appLog("info", loadedLogLine(base, *gPreview));
  updateButtons();
}

void clearFile() {
  gLoadedPath.clear();
  gPreview.reset();
  showPreviewChoices();
  setText(page.fileLabel, kNoFileText);
  updateButtons();
}

void runLog(std::string_view level, std::string_view text) {
  const RunLogRoute route = routeRunLog(level, text);
  if (route.diagnostic) frame::slog(runDiagnosticLine(level, text));
  if (route.logsPage) frame::appLog(level, text);
}

void onRunFinished(const RunEnd& end) {
  gOverDoH = false;
  gSavingCopies = false;
  updateRunProgress();
  updateButtons();
  requestFilter(true);
  refreshProviderFilter();
  refreshSummary(true);
  for (const auto& r : end.reports) apperr::Report(r.code, r.detail, r.context);
  setStatus(end.message);
  frame::appLog("info", end.message);
  findUnfinishedRun();  // a cancelled run is offered like one the program did not finish
}

// A sort the page starts: a new one, or the continuation of an unfinished run folder.
struct SortJob {
  mx::SortRequest req;
  std::string resumeDir;  // not empty: continue this run folder as it recorded its sort
  bool annotate = false;  // also write the annotated copies of the list
  // The list file of a new sort (its preview is the one the run was given), and whether text was pasted.
  std::vector<mx::AnnotateSource> files;
  std::shared_ptr<const mx::Preview> filePreview;
  bool pasted = false;
};

// What continuing a run folder needs beyond its request: the rows it keeps, and for its copies the list
// files its record names, read again as the sort read them.
struct ResumeInput {
  std::vector<mx::Row> kept;
  std::vector<std::shared_ptr<const mx::Preview>> previews;
  std::vector<std::string> unread;  // notes on the list files that could not be read again
};

// Turns job's request into the continuation of its run folder, as the command line's --resume does: the
// record's run options over the settings, its DNS-over-HTTPS services unless the window was given its
// own, and the entries the folder has no whole rows for.
std::expected<ResumeInput, mx::SortStartFailure> prepareResume(SortJob& job) {
  const std::string& dir = job.resumeDir;
  const auto failure = [&](const mx::Error& e) {
    return std::unexpected(
        mx::SortStartFailure{mx::kListUnreadable, "resume", dir + " cannot be resumed: " + e.message});
  };
  auto record = mx::ReadRunRecord(dir);
  if (!record) return failure(record.error());
  mx::ApplyRunRecord(*record, job.req.RunSettings);
  if (job.req.DoHEndpoints.empty()) job.req.DoHEndpoints = record->DoHEndpoints;
  auto point = mx::PlanResume(dir, *record);
  if (!point) return failure(point.error());
  ResumeInput in;
  in.kept = point->Kept;
  if (job.annotate) {
    for (const mx::RunSource& src : record->Sources) {
      auto p = mx::PreviewFile(src.Path, mx::ListChoice{src.Columns, src.AllAddressColumns, src.Sheet});
      if (!p) {
        in.unread.push_back(baseName(src.Path) + ": " + p.error().message);
        continue;
      }
      p->Emails = {};
      in.previews.push_back(std::make_shared<const mx::Preview>(std::move(*p)));
      job.files.push_back({src.Path, baseName(src.Path), in.previews.back().get()});
    }
  }
  job.req.Entries = std::move(point->Remaining);
  job.req.Resume = mx::ResumeTarget{dir, std::move(point->Kept), std::move(point->StartedAt)};
  return in;
}

// The copies of the list with the results, once the run has ended, and what the closing line says of them.
std::vector<mx::AnnotateOutcome> annotateCopies(const SortJob& job, const ResumeInput& resumed,
                                                std::span<const mx::Row> rows, bool dedupe, const std::string& runDir) {
  std::vector<mx::AnnotateOutcome> outcomes = mx::AnnotateLists(job.files, rows, dedupe, runDir);
  for (const std::string& note : resumed.unread) outcomes.push_back({std::nullopt, note, true});
  if (job.pasted) outcomes.push_back({std::nullopt, mx::PlainListNote("The pasted text"), false});
  return outcomes;
}

// The sort's background task: the same start of a sort as the command line's, then the wait. Every way
// out clears the running flag before the window hears of it.
void runSortTask(SortJob job) {
  struct ClearOnThrow {
    ~ClearOnThrow() {
      if (std::uncaught_exceptions() == 0) return;
      setSortRunning(false);
      frame::ui([] {
        updateButtons();
        setStatus(kReadyText);
      });
    }
  } clearOnThrow;
  const auto failed = [](const mx::SortStartFailure& failure) {
    apperr::Report(failure.Code, failure.Detail, failure.Context);
    setSortRunning(false);
    frame::ui([failure] {
      updateButtons();
      setStatus(kReadyText);
      showError(failure.Code, failure.Detail);
    });
  };
  ResumeInput resumed;
  if (!job.resumeDir.empty()) {
    auto in = prepareResume(job);
    if (!in) return failed(in.error());
    resumed = std::move(*in);
  }
  frame::slog(runStartLine(job.req.RunSettings.Workers, job.req.RunSettings.DNSMode));
  auto started = mx::StartSort(std::move(job.req), runLog);
  if (!started) return failed(started.error());
  const std::shared_ptr<mx::Run> run = started->Current;
  setLastResultsFolder(started->Prepared.RunDir);
  setCurrentRun(run);
  frame::ui([notice = started->Prepared.Root.Message, dir = started->Prepared.RunDir] {
    if (!notice.empty()) frame::appLog("warn", notice);
    frame::appLog("info", savingLiveLine(dir));
    setStatus("Sorting\u2026");
    updateButtons();
  });
  mx::Resolver& dns = *started->Prepared.DNS;
  SortLookups lookups;
  lookups.mode = dns.Mode(mx::Context());  // waits for the probe in "auto"
  lookups.servers = dns.serverList();
  lookups.autoChoseDoH = mx::AutoChoseDoH(dns);
  // Said before the lookups go on: a sort sent to DNS-over-HTTPS is not the sort the settings asked for.
  frame::ui([lookups] {
    frame::appLog("info", dnsModeLine(lookups.mode));
    if (!lookups.autoChoseDoH) return;
    frame::appLog("warn", dnsSwitchNotice(lookups));
    gOverDoH = true;
    updateRunProgress();
  });
  run->Wait();
  const mx::RowSnapshot own = run->Rows();
  std::vector<mx::Row> whole;  // a continued run's kept rows, then its own
  if (!resumed.kept.empty()) {
    whole = std::move(resumed.kept);
    whole.insert(whole.end(), own.begin(), own.end());
  }
  const std::span<const mx::Row> rows = whole.empty() ? own.rows() : std::span<const mx::Row>(whole);
  RunEnd end = runEnd(*run, lookups, std::chrono::system_clock::now(), rows);
  if (job.annotate) {
    frame::ui([] {
      gSavingCopies = true;
      setStatus(kSavingCopiesText);
    });
    const auto copies =
        annotateCopies(job, resumed, rows, started->Prepared.RunSettings.Dedupe, started->Prepared.RunDir);
    end.message += copiesNote(copies);
    for (auto& r : copiesReports(copies)) end.reports.push_back(std::move(r));
  }
  // A continued run's pages show its whole folder, the rows kept from before as well as its own.
  if (!whole.empty()) setCurrentRun(mx::EndedRun(std::move(whole)));
  platform::releaseFreeMemory();  // a large run's planning and export leave much of the heap unused
  setSortRunning(false);
  frame::ui([end = std::move(end)] { onRunFinished(end); });
}

// TARNWICK_DOH_URL replaces the public DNS-over-HTTPS services with one https:// address (the window tests
// point it at loopback, as the command line's --doh-url does); anything else is ignored.
std::vector<std::string> dohEndpointsFromEnvironment() {
  const std::string url = platform::envVar("TARNWICK_DOH_URL");
  if (!url.starts_with("https://") || url.size() == 8) return {};
  return {url};
}

// A job with the request every sort of the page starts from: the settings as they are now (clamped), the
// active rules, where results go, and whether copies are asked for.
SortJob newJob() {
  SortJob job;
  job.req.RunSettings = settings();
  mx::Clamp(job.req.RunSettings);
  job.req.Active = mx::builtinProviders();
  job.req.ExeDir = exeDir();
  job.req.DocumentsDir = platform::documentsDir();
  job.req.Now = std::chrono::system_clock::now();
  job.req.DoHEndpoints = dohEndpointsFromEnvironment();
  job.annotate = settings().AnnotateCopies;
  return job;
}

void beginRun(SortJob job) {
  setSortRunning(true);
  gOverDoH = false;
  gSavingCopies = false;
  updateButtons();
  showResumeOffer();
  SendMessageW(page.progress, PBM_SETPOS, 0, 0);
  gLive.clear();
  page.live->setCount(0, true);
  resetResultsView();
  frame::goSafe("run", [job = std::move(job)]() mutable { runSortTask(std::move(job)); });
}

// A new sort of entries, recorded so that a sort the program does not finish can be continued (the offer's
// Resume). fromPageInput: they are the paste box's, after the loaded file's, which the copies then follow;
// the file's entries are shared with the run, not copied (the page keeps them for the next Start).
void startSortEntries(std::vector<std::string> entries, bool fromPageInput) {
  if (sortRunning()) {
    showError(mx::kSortRunning);
    return;
  }
  SortJob job = newJob();
  job.req.Entries = std::move(entries);
  if (fromPageInput && gPreview && !gPreview->Emails.empty())
    job.req.SharedEntries = std::shared_ptr<const std::vector<std::string>>(gPreview, &gPreview->Emails);
  if (job.req.Entries.empty() && !job.req.SharedEntries) {
    showError(mx::kNothingToSort);
    return;
  }
  std::vector<mx::RunSource> sources;
  if (fromPageInput && gPreview) {
    sources.push_back(gLoadedAs);
    sources.back().Path = platform::absolutePath(gLoadedPath);
    job.files.push_back({gLoadedPath, baseName(gLoadedPath), gPreview.get()});
    job.filePreview = gPreview;
  }
  job.pasted = fromPageInput && !mx::jsTrim(getText(page.pasteBox)).empty();
  job.req.Record = mx::NewRunRecord(job.req.RunSettings, std::move(sources), job.req.DoHEndpoints);
  beginRun(std::move(job));
}

void resumeUnfinished() {
  if (sortRunning()) {
    showError(mx::kSortRunning);
    return;
  }
  if (!gUnfinished) return;
  SortJob job = newJob();
  job.resumeDir = gUnfinished->RunDir;
  gUnfinished.reset();
  beginRun(std::move(job));
}

void dismissUnfinished() {
  if (!gUnfinished) return;
  gDismissed.insert(gUnfinished->RunDir);
  showResumeOffer();
}

void startRun() {
  startSortEntries(mx::CollectEmails({}, getText(page.pasteBox)), true);
}

void togglePause() {
  const std::shared_ptr<mx::Run> run = currentRun();
  if (!run || !sortRunning()) return;
  if (run->Paused()) {
    run->Resume();
    frame::appLog("info", "Resumed.");
  } else {
    run->Pause();
    frame::appLog("info", "Paused.");
  }
  updateButtons();
  updateRunProgress();
}

void cancelRun() {
  if (!sortRunning()) return;
  cancelSort();  // right after Start, the run about to be published
  setStatus(kCancellingText);
  frame::appLog("info", "Cancel requested.");
}

void openFileDialog() {
  const std::string path =
      fileDialog(mainWindow(), "Open email list",
                 {{"Email lists (*.txt;*.csv;*.tsv;*.xlsx;*.xlsm;*.xls)", "*.txt;*.csv;*.tsv;*.xlsx;*.xlsm;*.xls"},
                  {"All files", "*.*"}},
                 "", "", false);
  if (!path.empty()) loadFile(path);
}

void chooseResultsFolder() {
  const std::string folder = chooseFolder(mainWindow(), "Choose the folder where results are saved");
  if (folder.empty()) return;
  if (!mx::CanWriteDir(folder)) {
    showError(mx::kResultsFolderFailed);
    return;
  }
  settings().OutputFolder = folder;
  saveSettings();
  refreshOutputLabel();
  findUnfinishedRun();
}

void useDefaultFolder() {
  settings().OutputFolder.clear();
  saveSettings();
  refreshOutputLabel();
  findUnfinishedRun();
}

void switchCopies() {
  settings().AnnotateCopies = isChecked(page.annotate);
  if (!saveSettings()) settings().AnnotateCopies = !settings().AnnotateCopies;
  setChecked(page.annotate, settings().AnnotateCopies);
}

}  // namespace

void createSortPage() {
  page.intro = label("Sort a list of email addresses by mail provider (MX lookup).");
  page.openFile = button("Open file\u2026", ids::kOpenFile);
  page.fileLabel = label(kNoFileText, SS_ENDELLIPSIS, ids::kFileLabel);
  page.columnLabel = label("Email column");
  page.columnBox = pageDropDown(Page::Sort, ids::kColumnBox);
  page.sheetLabel = label("Sheet");
  page.sheetBox = pageDropDown(Page::Sort, ids::kSheetBox);
  page.clearFile = button("Clear file", ids::kClearFile);
  page.pasteLabel = label("Or paste addresses (one per line, or separated by commas / semicolons):");
  page.clearInput = button("Clear input", ids::kClearInput);
  page.pasteBox =
      addToPage(Page::Sort, createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "",
                                         ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP, 0, 0,
                                         10, 10, mainWindow(), ids::kPasteBox, appInstance()));
  raiseTextLimit(page.pasteBox);
  page.folderLabel = label("Results folder:");
  page.folderPath = label("", SS_PATHELLIPSIS);
  page.chooseFolder = button("Choose\u2026", ids::kChooseFolder);
  page.defaultFolder = button("Use default", ids::kDefaultFolder);
  page.annotate = addToPage(
      Page::Sort, createCtrl(L"BUTTON", "Also save a copy of the list with the results", BS_AUTOCHECKBOX | WS_TABSTOP,
                             0, 0, 10, 10, mainWindow(), ids::kAnnotateCopies, appInstance()));
  setChecked(page.annotate, settings().AnnotateCopies);
  page.resumeLine = label("", SS_ENDELLIPSIS, ids::kResumeLine);
  page.resumeRun = button("Resume", ids::kResumeRun);
  page.dismissResume = button("Dismiss", ids::kDismissResume);
  EnableWindow(page.resumeRun, FALSE);
  EnableWindow(page.dismissResume, FALSE);
  page.start = button("Start Sorting", ids::kStart);
  page.pause = button("Pause", ids::kPause);
  page.cancel = button("Cancel", ids::kCancel);
  page.openResults = button("Open Results folder", ids::kSortOpenResults);
  page.progress =
      addToPage(Page::Sort, createCtrl(PROGRESS_CLASSW, "", 0, 0, 0, 10, 10, mainWindow(), 0, appInstance()));
  SendMessageW(page.progress, PBM_SETRANGE32, 0, 1000);
  SendMessageW(page.progress, PBM_SETPOS, 0, 0);
  page.status = label(kReadyText, SS_ENDELLIPSIS, ids::kStatusLine);
  page.liveLabel = label("Live sorted leads");
  vlist& live = newVList(mainWindow(), appInstance(), ids::kLiveTable,
                         {{"Provider / group", 360, false, true}, {"Addresses", 110, true}, {"Share", 90, true}},
                         [](int row, int col) { return gLive.cell(static_cast<size_t>(row), col); });
  page.live = &live;
  addToPage(Page::Sort, live.h);
  EnableWindow(page.columnBox, FALSE);
  EnableWindow(page.sheetBox, FALSE);
  EnableWindow(page.clearFile, FALSE);
  gCreated = true;
  updateButtons();
  findUnfinishedRun();
}

void layoutSort(int width, int height, int top) {
  if (!gCreated) return;
  gLaidOut = {width, height, top};
  const int m = scaled(14), w = width - 2 * m;
  const auto s = scaled;
  int y = top;
  move(page.intro, m, y, w, s(20));
  move(page.openFile, m, y + s(28), s(120), s(28));
  move(page.fileLabel, m + s(130), y + s(34), w - s(130), s(20));
  y += s(64);
  move(page.columnLabel, m, y + s(4), s(90), s(20));
  move(page.columnBox, m + s(92), y, s(240), s(300));
  move(page.sheetLabel, m + s(346), y + s(4), s(44), s(20));
  move(page.sheetBox, m + s(392), y, s(200), s(300));
  move(page.clearFile, m + s(606), y, s(100), s(26));
  y += s(36);
  move(page.pasteLabel, m, y + s(3), w - s(112), s(20));
  move(page.clearInput, width - m - s(104), y, s(104), s(24));
  y += s(28);
  move(page.pasteBox, m, y, w, s(96));
  y += s(106);
  move(page.folderLabel, m, y + s(6), s(96), s(20));
  move(page.defaultFolder, width - m - s(100), y, s(100), s(28));
  move(page.chooseFolder, width - m - s(208), y, s(100), s(28));
  move(page.folderPath, m + s(100), y + s(6), w - s(316), s(20));
  y += s(38);
  move(page.annotate, m, y + s(2), s(330), s(20));
  placeResumeOffer(width, y);
  y += s(30);
  move(page.start, m, y, s(140), s(32));
  move(page.pause, m + s(150), y, s(100), s(32));
  move(page.cancel, m + s(260), y, s(100), s(32));
  move(page.openResults, m + s(370), y, s(170), s(32));
  y += s(42);
  move(page.progress, m, y, w, s(16));
  y += s(22);
  move(page.status, m, y, w, s(20));
  y += s(28);
  move(page.liveLabel, m, y, w, s(20));
  y += s(22);
  move(page.live->h, m, y, w, height - m - y);
  page.live->fitFill(w);
}

void onSortCommand(int id, int notification) {
  if (id == ids::kColumnBox || id == ids::kSheetBox) {
    if (notification != CBN_SELCHANGE || gLoadedPath.empty()) return;
    // A new sheet is read with no column, so the column is guessed anew for it.
    mx::ListChoice choice;
    if (id == ids::kColumnBox && gPreview) {
      const int item = static_cast<int>(SendMessageW(page.columnBox, CB_GETCURSEL, 0, 0));
      choice = columnChoice(*gPreview, item, comboText(page.sheetBox));
    } else {
      choice.Sheet = comboText(page.sheetBox);
    }
    loadFile(gLoadedPath, choice);
    return;
  }
  if (notification != BN_CLICKED) return;
  switch (id) {
    case ids::kOpenFile:
      return openFileDialog();
    case ids::kClearFile:
      return clearFile();
    case ids::kClearInput:
      return setText(page.pasteBox, "");
    case ids::kChooseFolder:
      return chooseResultsFolder();
    case ids::kDefaultFolder:
      return useDefaultFolder();
    case ids::kStart:
      return startRun();
    case ids::kPause:
      return togglePause();
    case ids::kCancel:
      return cancelRun();
    case ids::kSortOpenResults:
      return openResultsFolder();
    case ids::kAnnotateCopies:
      return switchCopies();
    case ids::kResumeRun:
      return resumeUnfinished();
    case ids::kDismissResume:
      return dismissUnfinished();
    default:
      return;
  }
}

void loadFile(const std::string& path, const mx::ListChoice& choice) {
  const int64_t generation = gLoads.begin();
  gLoading = true;
  updateButtons();
  setText(page.fileLabel, loadingText(baseName(path)));
  mx::RunSource read{path, choice.Columns, choice.AllAddressColumns, choice.Sheet};
  frame::goSafe("load", [generation, read = std::move(read), path, choice] {
    std::shared_ptr<mx::Result<mx::Preview>> result;
    try {
      result = std::make_shared<mx::Result<mx::Preview>>(mx::PreviewFile(path, choice));
    } catch (...) {
      // The task's failure is reported by goSafe; the page leaves the loading state.
      frame::ui([generation] {
        if (!gLoads.isLatest(generation)) return;
        gLoading = false;
        updateButtons();
      });
      throw;
    }
    frame::ui([generation, read, result] { onLoaded(generation, read, result); });
  });
}

void updateRunProgress() {
  const std::shared_ptr<mx::Run> run = currentRun();
  if (!gCreated || !run) return;
  const int64_t total = run->Total.load();
  if (total > 0)
    SendMessageW(page.progress, PBM_SETPOS, static_cast<WPARAM>(mx::progressPermille(run->Done.load(), total)), 0);
  // A cancelled run keeps saying so until it has saved what is finished.
  if (sortRunning() && !gSavingCopies && !run->Cancelled())
    setStatus(mx::ProgressText(progressFigures(*run, std::chrono::system_clock::now())) +
              std::string(gOverDoH ? kOverDoHNote : ""));
  if (gLive.update(run->LiveCounts())) {
    page.live->setCount(static_cast<int>(gLive.size()), true);
    page.live->refresh();
  }
}

void refreshOutputLabel() {
  const std::string& folder = settings().OutputFolder;
  setText(page.folderPath, folder.empty() ? kDefaultFolderText : std::string_view(folder));
}

void setStatus(std::string_view text) {
  if (getText(page.status) != text) setText(page.status, text);
}

void openResultsFolder() {
  std::string target = resultsFolderToOpen(lastResultsFolder(), platform::isDir);
  if (target.empty()) {
    const mx::ResultsRoot root = mx::ResolveResultsRoot(settings().OutputFolder, exeDir(), platform::documentsDir());
    if (root.Root.empty()) {
      showError(mx::kResultsFolderFailed);
      return;
    }
    if (auto made = platform::makeDirs(root.Root); !made) {
      apperr::Report(mx::kResultsFolderFailed, made.error().message, "open results");
      showError(mx::kResultsFolderFailed, made.error().message);
      return;
    }
    target = root.Root;
  }
  if (!shellOpen(target)) {
    const std::string reason = "ShellExecute failed for " + target;
    apperr::Report(mx::kFolderNotOpened, reason, "open results");
    showError(mx::kFolderNotOpened, reason);
  }
}

void startSortOf(std::vector<std::string> entries) {
  startSortEntries(std::move(entries), false);
}

}  // namespace app
