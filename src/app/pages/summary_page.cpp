// The Summary page: the current run's rows by provider, classification and category, recounted with
// Summarize in a background task.
#include "app/pages/summary_page.h"

#include <memory>

#include "app/model/summary_view.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_controls.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/shell/app_state.h"
#include "app/shell/run_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/vlist.h"
#include "frame/tasks.h"
#include "mx/run/run.h"

namespace app {

namespace {

// User-interface thread only.
HWND gHeader = nullptr;
vlist* gList = nullptr;
std::vector<SummaryRow> gTable;
SummaryGate gGate;

void setHeader(std::string_view text) {
  if (getText(gHeader) != text) setText(gHeader, text);
}

}  // namespace

void createSummaryPage() {
  gHeader = pageLabel(Page::Summary, "Provider summary", 0, ids::kSummaryHeader);
  vlist& list =
      newVList(mainWindow(), appInstance(), ids::kSummaryList,
               {{"Section", 130}, {"Name", 320, false, true}, {"Addresses", 110, true}, {"Share", 90, true}},
               [](int row, int col) {
                 const size_t r = static_cast<size_t>(row);
                 return r < gTable.size() && col >= 0 && col < 4 ? gTable[r][static_cast<size_t>(col)] : std::string();
               });
  gList = &list;
  addToPage(Page::Summary, list.h);
}

void layoutSummary(int width, int height, int top) {
  if (!gList) return;
  const int m = scaled(14);
  move(gHeader, m, top, width - 2 * m, scaled(20));
  move(gList->h, m, top + scaled(26), width - 2 * m, height - (top + scaled(26)) - m);
  gList->fitFill(width - 2 * m);
}

void refreshSummary(bool force) {
  if (!gList) return;
  const std::shared_ptr<mx::Run> run = currentRun();
  if (!run) {
    setHeader(kNoSummaryText);
    gTable.clear();
    gList->setCount(0);
    return;
  }
  if (!gGate.begin(force, static_cast<int64_t>(run->RowCount()), SummaryGate::Clock::now())) return;
  frame::goSafe("summary", [run] {
    const mx::Summary summary = mx::Summarize(run->Rows().rows());
    auto table = std::make_shared<std::vector<SummaryRow>>(summaryTable(summary));
    frame::ui([table, total = summary.Total] {
      gTable = std::move(*table);
      setHeader(summaryHeader(total));
      gList->setCount(static_cast<int>(gTable.size()), true);
    });
  });
}

void forgetSummaryCount() {
  gGate.forget();
}

}  // namespace app
