// The Logs page: the application log's buffered lines, always scrolled to the newest.
#include <cstdint>

#include "app/model/about_logs.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/shell/app_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "frame/app_log.h"

namespace app {

namespace {

constexpr Page kPage = Page::Logs;

HWND logsBox = nullptr;
// Refilling replaces the whole text, so the version last shown is kept to tell whether that is
// needed.
int64_t lastShownVersion = -1;  // -1: the first refresh always fills the box

}  // namespace

void createLogsPage() {
  logsBox =
      createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
                   0, 0, 10, 10, mainWindow(), ids::kLogsBox, appInstance());
  raiseTextLimit(logsBox);
  pageControls(kPage).push_back(logsBox);
}

void layoutLogs(int width, int height, int top) {
  const int m = scaled(14);
  move(logsBox, m, top, width - 2 * m, height - top - m);
}

void refreshLogs(bool force) {
  if (!logsBox) return;
  // The version is read before the lines. A line logged between the two calls may already be
  // shown, but the older version is stored, so the next refresh can still notice the change.
  const auto version = static_cast<int64_t>(frame::logVersion());
  if (!logsNeedRefill(force, version, lastShownVersion)) return;
  lastShownVersion = version;
  setText(logsBox, logsText(frame::logLines()));
  // Setting the text puts the caret back at the start. An empty selection at the end moves it
  // there, and EM_SCROLLCARET then brings it into view.
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(logsBox));
  SendMessageW(logsBox, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(logsBox, EM_SCROLLCARET, 0, 0);
}

}  // namespace app
