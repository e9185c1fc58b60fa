// The Settings page: the DNS mode and servers, time-out, retries, workers and the two run switches.
#include "app/model/settings_form.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_controls.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/shell/app_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "frame/app_log.h"

namespace app {

namespace {

constexpr Page kPage = Page::Settings;

struct SettingsPage {
  HWND labels[5] = {};
  HWND mode = nullptr, servers = nullptr, timeout = nullptr, retries = nullptr, workers = nullptr;
  HWND fallbackA = nullptr, dedupe = nullptr, save = nullptr, hint = nullptr;
};
SettingsPage page;

HWND add(HWND h) {
  pageControls(kPage).push_back(h);
  return h;
}

SettingsForm readForm() {
  SettingsForm f;
  f.modeIndex = static_cast<int>(SendMessageW(page.mode, CB_GETCURSEL, 0, 0));
  f.servers = getText(page.servers);
  f.timeout = getText(page.timeout);
  f.retries = getText(page.retries);
  f.workers = getText(page.workers);
  f.fallbackA = isChecked(page.fallbackA);
  f.dedupe = isChecked(page.dedupe);
  return f;
}

void saveFromPage() {
  SettingsEdit edit = ApplySettingsForm(settings(), readForm());
  settings() = std::move(edit.settings);
  const bool saved = saveSettings();
  fillSettings();
  if (!saved) return;  // saveSettings has shown TW-E405
  const std::string message = SettingsSavedMessage(edit.serverWarning);
  frame::appLog("info", message);
  msgBoxFlags(kAppTitle, message, MB_OK);
}

}  // namespace

void createSettingsPage() {
  HWND w = mainWindow();
  HINSTANCE inst = appInstance();
  const char* labels[5] = {"DNS lookup mode", "DNS servers (comma-separated)", "Timeout (ms)", "Retries",
                           "Workers (any positive number)"};
  for (int i = 0; i < 5; ++i) page.labels[i] = add(createCtrl(L"STATIC", labels[i], 0, 0, 0, 10, 10, w, 0, inst));
  page.mode = add(
      createCtrl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, 10, w, ids::kDNSMode, inst));
  for (const auto& choice : dnsModeChoices()) comboAdd(page.mode, choice.text);
  page.servers = add(
      createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, 0, 0, 10, 10, w, ids::kServers, inst));
  const DWORD digits = ES_NUMBER | WS_TABSTOP;
  page.timeout = add(createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "", digits, 0, 0, 10, 10, w, ids::kTimeout, inst));
  page.retries = add(createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "", digits, 0, 0, 10, 10, w, ids::kRetries, inst));
  page.workers = add(createCtrlEx(WS_EX_CLIENTEDGE, L"EDIT", "", digits, 0, 0, 10, 10, w, ids::kWorkers, inst));
  page.fallbackA =
      add(createCtrl(L"BUTTON", "Treat domains with no MX but an A/AAAA record as self-hosted (implicit MX)",
                     BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0, 10, 10, w, ids::kFallbackA, inst));
  page.dedupe = add(createCtrl(L"BUTTON", "Remove duplicate addresses (case-insensitive)", BS_AUTOCHECKBOX | WS_TABSTOP,
                               0, 0, 10, 10, w, ids::kDedupe, inst));
  page.save = add(
      createCtrl(L"BUTTON", "Save settings", BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 10, 10, w, ids::kSaveSettings, inst));
  page.hint = add(createCtrl(L"STATIC",
                             "Auto uses direct DNS when it works on this network and switches to DNS-over-HTTPS "
                             "(Cloudflare / Google) when DNS is blocked or intercepted.",
                             0, 0, 0, 10, 10, w, 0, inst));
}

void fillSettings() {
  if (!page.mode) return;
  const SettingsForm f = SettingsFormFor(settings());
  // A negative index means no matching choice, and the box then keeps its selection. The other
  // controls are overwritten, so edits not yet saved are lost.
  if (f.modeIndex >= 0) SendMessageW(page.mode, CB_SETCURSEL, static_cast<WPARAM>(f.modeIndex), 0);
  setText(page.servers, f.servers);
  setText(page.timeout, f.timeout);
  setText(page.retries, f.retries);
  setText(page.workers, f.workers);
  setChecked(page.fallbackA, f.fallbackA);
  setChecked(page.dedupe, f.dedupe);
}

void layoutSettings(int width, int, int top) {
  if (!page.mode) return;
  const int x = scaled(14);
  int y = top + scaled(6);
  const HWND fields[5] = {page.mode, page.servers, page.timeout, page.retries, page.workers};
  constexpr int widths[5] = {240, 360, 100, 100, 100};
  for (int i = 0; i < 5; ++i) {
    move(page.labels[i], x, y + scaled(4), scaled(210), scaled(20));
    // The mode box gets 200 because the height of a drop-down includes its opened list; the row
    // below still starts 34 further down. At a scale of 1 the rows begin at top + 6, the fifth at
    // top + 142 and the first check box at top + 176.
    move(fields[i], x + scaled(220), y, scaled(widths[i]), i == 0 ? scaled(200) : scaled(24));
    y += scaled(34);
  }
  const int w = width - 2 * x;
  move(page.fallbackA, x, y, w, scaled(24));
  y += scaled(30);
  move(page.dedupe, x, y, w, scaled(24));
  y += scaled(38);
  move(page.save, x, y, scaled(140), scaled(30));
  move(page.hint, x, y + scaled(44), w, scaled(40));
}

void onSettingsCommand(int id, int) {
  if (id == ids::kSaveSettings) saveFromPage();
}

}  // namespace app
