// The Results page: the rows of the current run in a virtual list, narrowed by a search text, a provider
// and a classification in a background filter task; export, copy and a custom rule from a row; an earlier
// run opened from its folder, and a new sort of the addresses whose domains got no DNS answer.
#include "app/pages/results_page.h"

#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/earlier_run.h"
#include "app/model/results_export.h"
#include "app/model/results_view.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_controls.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/pages/provider_editor.h"
#include "app/pages/sort_page.h"
#include "app/pages/summary_page.h"
#include "app/shell/app_state.h"
#include "app/shell/run_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/dialogs.h"
#include "app/toolkit/vlist.h"
#include "apperr/apperr.h"
#include "frame/app_log.h"
#include "frame/tasks.h"
#include "mx/error_codes.h"
#include "mx/export/export.h"
#include "mx/run/results_folder.h"
#include "mx/run/sort_counts.h"
#include "platform/folders.h"
#include "platform/fs.h"

namespace app {

namespace {

struct Controls {
  HWND searchLabel, search, providerFilter, classFilter, count, exportAll, openResults, addRule, copy, openRun, retry;
  HWND report;  // what the last copy or export did
  vlist* list;
};

// User-interface thread only, except the two shared with the filter task (each safe on its own).
Controls page{};
bool gCreated = false;
std::vector<std::string> gProviderNames;    // item k + 1 of the provider filter is name k
std::vector<std::string> gClassifications;  // of the current run's rows, as the provider filter last saw them
FilterState gFilter;
FilterRequests gRequests;
// What a retry sorts: the addresses of the run's rows whose domain got no DNS answer, counted over a
// snapshot of its first `rows` rows (a later snapshot of the same run replaces an earlier one).
struct RetryList {
  std::shared_ptr<const mx::Run> run;
  size_t rows = 0;
  std::shared_ptr<const std::vector<std::string>> addresses;
};
RetryList gRetry;
bool gOpening = false;  // an "Open run…" is reading its folder

HWND button(std::string_view text, int id) {
  return pageButton(Page::Results, text, id);
}

filterSpec currentFilter() {
  return filterFrom(getText(page.search), comboSelection(page.providerFilter), gProviderNames,
                    comboSelection(page.classFilter));
}

std::optional<mx::Row> rowForDisplay(size_t position) {
  return gFilter.rowForDisplay(currentRun(), position);
}

void updateResCount() {
  const std::shared_ptr<mx::Run> run = currentRun();
  setText(page.count,
          withRunName(countLine(run != nullptr, gFilter.view(), run ? run->RowCount() : 0), openedRunFolder()));
}

// The count of the current run's addresses to retry; unknown until its rows were counted.
std::optional<size_t> retryCount() {
  if (!gRetry.addresses || gRetry.run != currentRun()) return std::nullopt;
  return gRetry.addresses->size();
}

void updateRunButtons() {
  const std::optional<size_t> n = retryCount();
  if (const std::string caption = retryCaption(n); getText(page.retry) != caption) setText(page.retry, caption);
  EnableWindow(page.retry, retryEnabled(n, sortRunning()));
  EnableWindow(page.openRun, !gOpening && !sortRunning());
}

// The columns' widths at 96 dpi before any row is shown.
constexpr std::array<int, kResultTitles.size()> kNominalWidths = {80, 240, 160, 210, 150, 150, 160};

// The list's width shared by its columns' content, measured on a sample of the rows shown; the widths the
// user set stay.
void fitColumns() {
  RECT frame{};
  GetWindowRect(page.list->h, &frame);
  std::vector<mx::Row> sample;
  for (size_t position : widthSamplePositions(static_cast<size_t>(page.list->count)))
    if (std::optional<mx::Row> row = rowForDisplay(position)) sample.push_back(std::move(*row));
  ColumnSizing sizing;
  sizing.textWidth = [](std::string_view text) { return page.list->textWidth(text); };
  sizing.pad = scaled(14);
  sizing.minWidth = scaled(60);
  sizing.maxWidth = scaled(420);
  for (size_t i = 0; i < kNominalWidths.size(); ++i) sizing.nominal[i] = scaled(kNominalWidths[i]);
  std::vector<ColumnClaim> claims =
      resultColumnClaims(sample, static_cast<size_t>(page.list->count), gClassifications, sizing);
  const std::vector<std::optional<int>> user = page.list->userWidths();
  for (size_t i = 0; i < claims.size(); ++i) claims[i].userWidth = user[i];
  // As fitFill leaves room for the vertical scroll bar and the borders.
  const int available = static_cast<int>(frame.right - frame.left) - scaled(26);
  page.list->setColumnWidths(shareColumnWidths(available, claims, kEmailColumn));
}

// The filter task: matches a snapshot of the rows and hands the positions back; a superseded result is
// dropped on the user-interface thread. Requests that came meanwhile were dropped, so the hand-back filters
// again when the boxes have changed since the task began: the list always ends as the boxes show.
void filterTask(const std::shared_ptr<mx::Run>& run, const filterSpec& spec, uint64_t generation) {
  std::shared_ptr<std::vector<uint32_t>> indexes;
  size_t total = 0;
  try {
    const mx::RowSnapshot rows = run->Rows();
    indexes = std::make_shared<std::vector<uint32_t>>(filterIndexes(rows.rows(), spec));
    total = rows.size();
  } catch (...) {
    apperr::Report(mx::kTaskFailed, frame::currentFailureText(), "filter");
  }
  // Before the hand-back, so that the request it may make can start a task.
  gRequests.finished();
  frame::ui([run, spec, indexes, generation, total] {
    if (indexes && gRequests.isLatest(generation)) {
      const int shown = static_cast<int>(indexes->size());
      gFilter.store(std::move(*indexes), run, total);
      page.list->setCount(shown, true);
      updateResCount();
      fitColumns();
    }
    if (refilterNeeded(currentFilter(), spec, currentRun() == run)) requestFilter(true);
  });
}

void applyRetryList(RetryList list) {
  if (list.run == gRetry.run && list.rows < gRetry.rows) return;  // an older snapshot came back later
  gRetry = std::move(list);
  updateRunButtons();
}

void applyProviderNames(std::vector<std::string> names, std::vector<std::string> classifications) {
  gClassifications = std::move(classifications);
  const int item = comboSelection(page.providerFilter);
  const std::string remembered = item > 0 && static_cast<size_t>(item) <= gProviderNames.size()
                                     ? gProviderNames[static_cast<size_t>(item) - 1]
                                     : "";
  gProviderNames = std::move(names);
  SendMessageW(page.providerFilter, CB_RESETCONTENT, 0, 0);
  comboAdd(page.providerFilter, kAllProviders);
  for (const auto& name : gProviderNames) comboAdd(page.providerFilter, name);
  const int again = providerItemFor(gProviderNames, remembered);
  SendMessageW(page.providerFilter, CB_SETCURSEL, static_cast<WPARAM>(again), 0);
  // A provider that is gone leaves "All providers" selected: the view follows the control.
  if (!remembered.empty() && again == 0) requestFilter(true);
  fitColumns();  // the classifications shown may have changed
}

void exportAll() {
  const std::shared_ptr<mx::Run> run = currentRun();
  if (const std::string refusal = exportRefusal(run != nullptr, run ? run->RowCount() : 0, sortRunning());
      !refusal.empty()) {
    showError(refusal);
    return;
  }
  EnableWindow(page.exportAll, FALSE);
  setText(page.count, "Exporting\u2026");
  ExportRequest req;
  req.lastFolder = lastResultsFolder();
  req.outputFolder = settings().OutputFolder;
  req.exeDir = exeDir();
  req.documentsDir = platform::documentsDir();
  frame::goSafe("export", [run, req] {
    struct EnableOnThrow {
      ~EnableOnThrow() {
        if (std::uncaught_exceptions() == 0) return;
        frame::ui([] {
          EnableWindow(page.exportAll, TRUE);
          updateResCount();
        });
      }
    } enableOnThrow;
    ExportOutcome out = exportRun(*run, req);
    for (const auto& r : out.reports) apperr::Report(r.code, r.detail, r.context);
    frame::ui([out] {
      EnableWindow(page.exportAll, TRUE);
      updateResCount();
      if (!out.code.empty()) {
        const auto report = std::ranges::find(out.reports, out.code, &PendingReport::code);
        showError(out.code, report != out.reports.end() ? std::string_view(report->detail) : "");
        return;
      }
      setLastResultsFolder(out.folder);
      frame::appLog("info", out.message);
      setText(page.report, out.message);
      msgBoxFlags(kAppTitle, out.message, MB_OK);
    });
  });
}

// The row selected in the list; without a selection the box that asks for one, and nothing.
std::optional<mx::Row> selectedRow() {
  const int position = page.list->selected();
  if (position < 0) {
    msgBoxFlags(kAppTitle, kSelectRowFirst, MB_OK);
    return std::nullopt;
  }
  return rowForDisplay(static_cast<size_t>(position));
}

// Reported on this page: the Sort page's status line keeps the run's closing line.
void copySelectedMXRow() {
  const std::optional<mx::Row> row = selectedRow();
  if (!row) return;
  setText(page.report, copyToClipboard(copyLine(*row)) ? kCopiedText : kCopyFailedText);
}

// "Add custom rule from selected": the provider editor, prefilled from the row's classification.
void addRuleFromSelected() {
  if (const std::optional<mx::Row> row = selectedRow()) addCustomRuleFromClass(mx::classOf(*row), page.list->h);
}

// "Retry failed (N)": a new sort of the addresses that got no DNS answer, with the settings as they are now
// (the user may have changed the servers or the time-out since).
void retryFailed() {
  if (!retryEnabled(retryCount(), sortRunning())) return;
  startSortOf(*gRetry.addresses);
}

void showOpenedRun(const std::shared_ptr<mx::Run>& run, const std::string& folder) {
  resetResultsView();
  setCurrentRun(run, folder);
  setLastResultsFolder(folder);
  frame::appLog("info", openedRunLine(folder, run->RowCount()));
  requestFilter(true);
  refreshProviderFilter();
  refreshSummary(true);
  updateRunButtons();
}

// "Open run…": a run folder chosen below the results folder, read on a task of its own (a big run's CSV
// takes a while); the pages show it until the next sort. A folder that does not read changes nothing.
void openRun() {
  if (gOpening) return;
  if (sortRunning()) {
    showError(mx::kSortRunning);
    return;
  }
  // The folder the sorts write into, as far as it exists: choosing where to look writes nothing.
  const mx::ResultsRoot root = mx::ResolveResultsRoot(settings().OutputFolder, exeDir(), platform::documentsDir(),
                                                      [](std::string_view dir) { return platform::isDir(dir); });
  const std::string folder = chooseFolder(mainWindow(), "Choose the run folder to open", root.Root);
  if (folder.empty()) return;
  gOpening = true;
  updateRunButtons();
  setText(page.report, "Opening " + runName(folder) + "\u2026");
  frame::goSafe("load", [folder, before = currentRun()] {
    struct EndOnThrow {
      ~EndOnThrow() {
        if (std::uncaught_exceptions() == 0) return;
        frame::ui([] {
          gOpening = false;
          setText(page.report, "");
          updateRunButtons();
        });
      }
    } endOnThrow;
    auto opened = std::make_shared<std::expected<std::shared_ptr<mx::Run>, PendingReport>>(readRunFolder(folder));
    if (!*opened) apperr::Report(opened->error().code, opened->error().detail, opened->error().context);
    frame::ui([folder, opened, before] {
      gOpening = false;
      setText(page.report, "");
      updateRunButtons();
      if (!*opened) return showError(opened->error().code, opened->error().detail);
      // A sort started while the folder was read has the pages now.
      if (sortRunning() || currentRun() != before) return;
      showOpenedRun(**opened, folder);
    });
  });
}

}  // namespace

void createResultsPage() {
  HWND parent = mainWindow();
  page.searchLabel = pageLabel(Page::Results, "Search");
  page.search = addToPage(Page::Results, createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, 0, 0,
                                                      10, 10, parent, ids::kSearch, appInstance()));
  page.providerFilter = pageDropDown(Page::Results, ids::kProviderFilter);
  comboAdd(page.providerFilter, kAllProviders);
  SendMessageW(page.providerFilter, CB_SETCURSEL, 0, 0);
  page.classFilter = pageDropDown(Page::Results, ids::kClassFilter);
  comboAdd(page.classFilter, kAllClassifications);
  for (auto label : mx::classificationLabels()) comboAdd(page.classFilter, label);
  SendMessageW(page.classFilter, CB_SETCURSEL, 0, 0);
  page.count = pageLabel(Page::Results, "", 0, ids::kCountLine);
  page.exportAll = button("Export all", ids::kExportAll);
  page.openResults = button("Open Results folder", ids::kResultsOpenResults);
  page.addRule = button("Add custom rule from selected", ids::kAddRule);
  page.copy = button("Copy selected", ids::kCopySelected);
  page.openRun = button("Open run\u2026", ids::kOpenRun);
  page.retry = button(retryCaption(std::nullopt), ids::kRetryFailed);
  EnableWindow(page.retry, FALSE);
  page.report = pageLabel(Page::Results, "", SS_ENDELLIPSIS, ids::kResultsReport);
  std::vector<vcol> columns;
  for (size_t i = 0; i < kResultTitles.size(); ++i)
    columns.push_back({std::string(kResultTitles[i]), kNominalWidths[i], i == 0, i == kEmailColumn});
  vlist& list = newVList(parent, appInstance(), ids::kResultsList, std::move(columns), [](int row, int col) {
    const size_t position = static_cast<size_t>(row);
    return resultCell(position, col, col == 0 ? std::nullopt : rowForDisplay(position));
  });
  list.onKey = [](int vk) {
    if (vk == 'C' && GetKeyState(VK_CONTROL) < 0) copySelectedMXRow();
  };
  page.list = &list;
  addToPage(Page::Results, list.h);
  gCreated = true;
}

void layoutResults(int width, int height, int top) {
  if (!gCreated) return;
  const int m = scaled(14);
  const auto s = scaled;
  move(page.searchLabel, m, top + s(4), s(50), s(20));
  move(page.search, m + s(52), top, s(220), s(24));
  move(page.providerFilter, m + s(282), top, s(210), s(300));
  move(page.classFilter, m + s(500), top, s(210), s(300));
  move(page.count, m + s(722), top + s(4), width - 2 * m - s(722), s(20));
  move(page.exportAll, m, top + s(34), s(120), s(28));
  move(page.openResults, m + s(128), top + s(34), s(160), s(28));
  move(page.addRule, m + s(296), top + s(34), s(220), s(28));
  move(page.copy, m + s(524), top + s(34), s(120), s(28));
  move(page.openRun, m + s(652), top + s(34), s(100), s(28));
  move(page.retry, m + s(760), top + s(34), s(150), s(28));
  move(page.report, m + s(922), top + s(40), width - 2 * m - s(922), s(20));
  move(page.list->h, m, top + s(72), width - 2 * m, height - (top + s(72)) - m);
  fitColumns();
}

void onResultsCommand(int id, int notification) {
  switch (id) {
    case ids::kSearch:
      if (notification == EN_CHANGE)
        SetTimer(mainWindow(), kFilterTimer, static_cast<UINT>(kSearchDelay.count()), nullptr);
      return;
    case ids::kProviderFilter:
    case ids::kClassFilter:
      if (notification == CBN_SELCHANGE) requestFilter(true);
      return;
    default:
      break;
  }
  if (notification != BN_CLICKED) return;
  switch (id) {
    case ids::kExportAll:
      return exportAll();
    case ids::kResultsOpenResults:
      return openResultsFolder();
    case ids::kAddRule:
      return addRuleFromSelected();
    case ids::kCopySelected:
      return copySelectedMXRow();
    case ids::kOpenRun:
      return openRun();
    case ids::kRetryFailed:
      return retryFailed();
    default:
      return;
  }
}

void requestFilter(bool force) {
  if (!gCreated) return;
  const std::shared_ptr<mx::Run> run = currentRun();
  if (!run) {
    updateResCount();
    return;
  }
  filterSpec spec = currentFilter();
  if (spec.active()) {
    const std::optional<uint64_t> generation = gRequests.begin(force, FilterRequests::Clock::now());
    if (!generation) return;
    frame::goSafe("filter",
                  [run, spec = std::move(spec), generation = *generation] { filterTask(run, spec, generation); });
    return;
  }
  gRequests.supersede();
  gFilter.showAll(run);
  page.list->setCount(static_cast<int>(run->RowCount()), force);
  updateResCount();
  if (force) fitColumns();
}

void tickResults() {
  if (gCreated) updateRunButtons();
  const std::shared_ptr<mx::Run> run = currentRun();
  if (!gCreated || !run) return;
  const size_t rows = run->RowCount();
  switch (tickAction(gFilter.view(), currentFilter().active(), rows, static_cast<size_t>(page.list->count))) {
    case TickAction::setCount: {
      const bool first = page.list->count == 0;
      page.list->setCount(static_cast<int>(rows));
      updateResCount();
      if (first) fitColumns();  // the first rows of a run
      break;
    }
    case TickAction::refilter:
      requestFilter(false);
      break;
    case TickAction::none:
      break;
  }
}

void refreshProviderFilter() {
  if (!gCreated) return;
  const std::shared_ptr<mx::Run> run = currentRun();
  if (!run) {
    applyProviderNames({}, {});
    return;
  }
  frame::goSafe("provfilter", [run] {
    const mx::RowSnapshot rows = run->Rows();
    auto names = std::make_shared<std::vector<std::string>>(providerNames(rows.rows()));
    auto classifications = std::make_shared<std::vector<std::string>>(classificationNames(rows.rows()));
    RetryList retry{run, rows.size(),
                    std::make_shared<const std::vector<std::string>>(mx::UnansweredAddresses(rows.rows()))};
    frame::ui([names, classifications, retry] {
      applyProviderNames(std::move(*names), std::move(*classifications));
      applyRetryList(retry);
    });
  });
}

void resetResultsView() {
  gRequests.supersede();
  gFilter.reset();
  gClassifications.clear();
  gRetry = {};
  if (gCreated) {
    page.list->setCount(0, true);
    setText(page.report, "");
    updateRunButtons();
  }
  forgetSummaryCount();
}

}  // namespace app
