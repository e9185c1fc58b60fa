// The Summary page: the current run's rows by provider, classification and category, recounted with
// Summarize in a background task, and a chart of the providers' shares above the table.
#include "app/pages/summary_page.h"

#include <algorithm>
#include <memory>

#include "app/model/earlier_run.h"
#include "app/model/summary_view.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_controls.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/shell/app_state.h"
#include "app/shell/run_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/share_chart.h"
#include "app/toolkit/vlist.h"
#include "frame/tasks.h"
#include "mx/run/run.h"

namespace app {

namespace {

// User-interface thread only.
HWND gHeader = nullptr;
HWND gChart = nullptr;
vlist* gList = nullptr;
std::vector<SummaryRow> gTable;
size_t gBars = 0;  // the chart's bars: its height follows them
SummaryGate gGate;
int gWidth = 0, gHeight = 0, gTop = 0;  // the page's area, for a new layout when the bars change

void setHeader(std::string_view text) {
  if (getText(gHeader) != text) setText(gHeader, text);
}

// Hands the chart its bars, and lays the page out again when their number changes its height.
void showBars(std::vector<ShareBar> bars) {
  const size_t count = bars.size();
  setShareBars(gChart, std::move(bars));
  if (count == gBars) return;
  gBars = count;
  if (gWidth > 0) layoutSummary(gWidth, gHeight, gTop);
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
  gChart = newShareChart(mainWindow(), appInstance(), ids::kSummaryChart);
  addToPage(Page::Summary, gChart);
}

void layoutSummary(int width, int height, int top) {
  if (!gList) return;
  gWidth = width;
  gHeight = height;
  gTop = top;
  const int m = scaled(14);
  move(gHeader, m, top, width - 2 * m, scaled(20));
  // The chart takes the height of its bars, but leaves the table at least a third of the page.
  const int chartTop = top + scaled(26);
  const int chartHeight = gBars == 0 ? 0 : std::min(shareChartHeight(gBars), (height - chartTop) * 2 / 3);
  move(gChart, m, chartTop, width - 2 * m, chartHeight);
  const int listTop = chartTop + (chartHeight > 0 ? chartHeight + scaled(8) : 0);
  move(gList->h, m, listTop, width - 2 * m, height - listTop - m);
  gList->fitFill(width - 2 * m);
}

void refreshSummary(bool force) {
  if (!gList) return;
  const std::shared_ptr<mx::Run> run = currentRun();
  if (!run) {
    setHeader(kNoSummaryText);
    gTable.clear();
    gList->setCount(0);
    showBars({});
    return;
  }
  if (!gGate.begin(force, static_cast<int64_t>(run->RowCount()), SummaryGate::Clock::now())) return;
  frame::goSafe("summary", [run] {
    const mx::Summary summary = mx::Summarize(run->Rows().rows());
    auto table = std::make_shared<std::vector<SummaryRow>>(summaryTable(summary));
    auto bars = std::make_shared<std::vector<ShareBar>>(shareBars(summary));
    frame::ui([table, bars, total = summary.Total] {
      gTable = std::move(*table);
      setHeader(withRunName(summaryHeader(total), openedRunFolder()));
      gList->setCount(static_cast<int>(gTable.size()), true);
      showBars(std::move(*bars));
    });
  });
}

void forgetSummaryCount() {
  gGate.forget();
}

}  // namespace app
