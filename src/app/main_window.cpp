/*
 * Builds the program's one top-level window, routes its messages and runs the loop that feeds
 * them. createMainWindow registers the class, creates the frame controls and the pages, and shows
 * the first tab; messageLoop then pulls messages, and wndProc passes them through handleMessage to
 * a handler here or on the current page. The shared state is gCurrent, the page that gets
 * commands, layout and timer refreshes, and gBuilt, which holds layout back until the pages'
 * controls exist. Closing goes through onClose, which may wait for a running sort, and onDestroy,
 * whose quit message ends the loop. Message boxes and the saving of settings go through here too.
 */
#include "app/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/model/message_boxes.h"
#include "app/model/window_placement.h"
#include "app/pages/control_ids.h"
#include "app/pages/pages.h"
#include "app/shell/app_state.h"
#include "app/shell/run_blocking.h"
#include "app/shell/run_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/control_theme.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/dialog_keys.h"
#include "app/toolkit/icons.h"
#include "app/toolkit/theme.h"
#include "app/toolkit/vlist.h"
#include "apperr/apperr.h"
#include "frame/startup_log.h"
#include "frame/tasks.h"
#include "mx/error_codes.h"
#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace app {

namespace {

// Indexed by the value of Page: entry i labels tab button kFirstTab + i, and switchTab casts that
// same i back to a Page. The order here and in the enum must stay the same, or a tab opens a page
// other than its label.
constexpr std::array<const char*, kPageCount> kPageNames = {"Sort", "Results",  "Summary", "Providers",
                                                            "Logs", "Settings", "About"};
constexpr auto kCloseWait = std::chrono::seconds(15);

HINSTANCE gInstance = nullptr;
AppIcons gIcons;
std::array<HWND, kPageCount> gTabs{};
HWND gThemeChooser = nullptr;
// Nothing in this file adds handles: the lists are filled through the reference pageControls
// returns. switchTab shows or hides each list as a whole.
std::array<std::vector<HWND>, kPageCount> gPageControls;
Page gCurrent = Page::Sort;
// ShowWindow in createMainWindow sends WM_SIZE before any control exists; layoutAll returns early
// while this is false.
bool gBuilt = false;
// Set by the first Yes and not cleared again, so a second WM_CLOSE during the wait skips the
// question and destroys the window at once.
bool gCloseConfirmed = false;
HWND gLastFocus = nullptr;            // the child that had the focus when the window was last deactivated
std::atomic<bool> gDestroyed{false};  // read by the close procedure's waiting task

// Turning WM_SETREDRAW back on paints nothing by itself, so callers that froze the window call
// this afterwards. RDW_UPDATENOW makes the painting happen before the call returns.
void redrawEverything(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void layoutPage(Page page, int width, int height, int top) {
  switch (page) {
    case Page::Sort:
      return layoutSort(width, height, top);
    case Page::Results:
      return layoutResults(width, height, top);
    case Page::Summary:
      return layoutSummary(width, height, top);
    case Page::Providers:
      return layoutProviders(width, height, top);
    case Page::Logs:
      return layoutLogs(width, height, top);
    case Page::Settings:
      return layoutSettings(width, height, top);
    case Page::About:
      return layoutAbout(width, height, top);
  }
}

// Run on each tab switch. The progress timer refreshes just the page in view, so a page that was
// hidden during a run catches up here.
void refreshPage(Page page) {
  switch (page) {
    case Page::Results:
      requestFilter(true);
      refreshProviderFilter();
      break;
    case Page::Summary:
      refreshSummary(true);
      break;
    case Page::Providers:
      refreshProviderLists();
      break;
    case Page::Logs:
      refreshLogs(true);
      break;
    case Page::About:
      refreshAbout();
      break;
    case Page::Sort:
    case Page::Settings:
      break;
  }
}

// Hands a command to the current page; Summary, Logs and About have none.
void onCommand(int id, int notification) {
  switch (gCurrent) {
    case Page::Sort:
      return onSortCommand(id, notification);
    case Page::Results:
      return onResultsCommand(id, notification);
    case Page::Providers:
      return onProvidersCommand(id, notification);
    case Page::Settings:
      return onSettingsCommand(id, notification);
    case Page::Summary:
    case Page::Logs:
    case Page::About:
      return;
  }
}

// WM_CLOSE. While a sort runs, asks once; on Yes, stops the run and waits (pumping) until it has saved,
// 15 seconds at most, or until a second close has destroyed the window.
void onClose(HWND window) {
  if (sortRunning() && !gCloseConfirmed) {
    const int answer =
        msgBoxFlags(kAppTitle, "A sort is still running. Stop it and close? Results saved so far are kept.",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);  // No by default: Enter never stops a sort
    if (answer != IDYES) return;
    gCloseConfirmed = true;
    // Right after Start the sort has no run to wait on yet: its task's end is what counts.
    cancelSort();
    setStatus("Stopping and saving\u2026");
    runBlocking([] {
      // The message pump keeps running during this wait, so onClose can be entered again from
      // inside it. The flag is looked at every 50 ms, which is how a second close ends the wait
      // early.
      const auto end = std::chrono::steady_clock::now() + kCloseWait;
      while (!gDestroyed.load() && sortRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return std::string();
    });
  }
  // A nested close may already have destroyed the window, and the handle must not be used again
  // then. If the time ran out with the sort still running, the window goes all the same.
  if (!gDestroyed.load()) DestroyWindow(window);
}

void onDestroy(HWND window) {
  KillTimer(window, kHeartbeatTimer);
  KillTimer(window, kProgressTimer);
  cancelSort();
  // Ends the wait in onClose if one is going on. The main window is cleared next, so that a late
  // wake or layoutAll finds no window to work on.
  gDestroyed.store(true);
  setMainWindow(nullptr);
  PostQuitMessage(0);
}

// As a dialog does: the focus goes back to the control that had it when the window is active again (after
// a message box, the provider editor or another program), not to the window itself.
LRESULT onActivate(HWND window, WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    // Focus outside this window's children leaves the remembered control as it was.
    if (HWND focus = GetFocus(); focus && IsChild(window, focus)) gLastFocus = focus;
    return 0;
  }
  // The control may have been hidden by a tab switch, disabled or destroyed in the meantime. A
  // nonzero high word means the window is minimised, when no control should take the focus. These
  // cases go to the default handling.
  if (gLastFocus && IsWindow(gLastFocus) && IsWindowVisible(gLastFocus) && IsWindowEnabled(gLastFocus) &&
      !HIWORD(wParam)) {
    SetFocus(gLastFocus);
    return 0;
  }
  return DefWindowProcW(window, WM_ACTIVATE, wParam, lParam);
}

ScreenBox workAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in first. A null monitor or a failed call
  // gives a box of zeros.
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
  const RECT& r = info.rcWork;
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The minimum size, unless the monitor's work area is smaller: the first size is cut to it.
void onMinMaxInfo(HWND window, MINMAXINFO* info) {
  // This message first arrives while CreateWindowExW is still running, before setMainWindow, so
  // the monitor is found from the handle passed in and not from mainWindow().
  const ScreenBox work = workAreaOf(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  info->ptMinTrackSize.x = minimumFor(scaled(980), work.width);
  info->ptMinTrackSize.y = minimumFor(scaled(660), work.height);
}

// The window moved to a monitor of another scale: the new scale and font for every control, the lists'
// columns in proportion, and the size the system suggests for the new monitor.
void onDPIChanged(HWND window, int dpi, const RECT* suggested) {
  // Read before setScreenScale replaces it: the lists need both scales to keep their columns in
  // proportion.
  const int before = screenScale();
  if (setScreenScale(dpi)) {
    // The new font has to exist before the loop hands it to the children. They are told not to
    // redraw, as the whole window is repainted at the end.
    initFont();
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont()), FALSE);
    rescaleAllLists(before, screenScale());
  }
  if (suggested)
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Needed even after SetWindowPos, which sends WM_SIZE just when the size changes; the controls
  // must move to the new scale in either case.
  layoutAll();
  redrawEverything(window);
}

LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY:
      onDestroy(window);
      return 0;
    case WM_SIZE:
      // Painting is off while the controls move one by one, so no half-finished layout shows.
      SendMessageW(window, WM_SETREDRAW, FALSE, 0);
      layoutAll();
      SendMessageW(window, WM_SETREDRAW, TRUE, 0);
      redrawEverything(window);
      return 0;
    case WM_CLOSE:
      onClose(window);
      return 0;
    case WM_ERASEBKGND:
      return handleEraseBkgnd(window, reinterpret_cast<HDC>(wParam));
    case WM_GETMINMAXINFO:
      onMinMaxInfo(window, reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_DPICHANGED:
      onDPIChanged(window, LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_NOTIFY:
      return handleListViewNotify(reinterpret_cast<const NMHDR*>(lParam));
    case WM_ACTIVATE:
      return onActivate(window, wParam, lParam);
    // IsDialogMessageW in messageLoop sends this to learn which button Enter presses. A window
    // that is no real dialog has to answer it itself.
    case DM_GETDEFID:
      return defaultButtonReply(window);
    case WM_COMMAND: {
      const int id = LOWORD(wParam), notification = HIWORD(wParam);
      // Enter and Escape where no button takes them: the window is no dialog to close or confirm.
      if (id == IDOK || id == IDCANCEL) return 0;
      // The offset from kFirstTab is the page index: kFirstTab + 3 opens Providers.
      if (id >= ids::kFirstTab && id < ids::kFirstTab + kPageCount) {
        switchTab(id - ids::kFirstTab);
      } else if (id == ids::kThemeChooser) {
        if (notification == CBN_SELCHANGE) onThemeChanged();
      } else {
        onCommand(id, notification);
      }
      return 0;
    }
    case WM_TIMER:
      // A heartbeat tick needs no branch, since wndProc has called frame::beat() before getting
      // here. The filter timer is stopped on its first tick, as a Windows timer would otherwise go
      // on firing.
      if (wParam == kProgressTimer) {
        onProgressTimer();
      } else if (wParam == kFilterTimer) {
        KillTimer(window, kFilterTimer);
        requestFilter(true);
      }
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      if (const auto brush = handleCtlColor(msg, reinterpret_cast<HDC>(wParam)))
        return reinterpret_cast<LRESULT>(*brush);
      return DefWindowProcW(window, msg, wParam, lParam);
    case WM_DROPFILES:
      onDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    // Posted by the wake function set in createMainWindow, so that queued work runs on the
    // window's own thread.
    case kMsgUI:
      frame::drainUI();
      return 0;
    default:
      return DefWindowProcW(window, msg, wParam, lParam);
  }
}

// Windows calls this, and a C++ exception must not travel out through its frames. Whatever a
// handler throws is logged and reported here, the message counts as handled, and the program goes
// on. Beating here as well as in messageLoop covers messages that arrive through other loops, such
// as a message box's.
LRESULT CALLBACK wndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  frame::beat();
  try {
    return handleMessage(window, msg, wParam, lParam);
  } catch (...) {
    const std::string failure = frame::currentFailureText();
    char head[48];
    std::snprintf(head, sizeof head, "PANIC wndProc msg=0x%x: ", msg);
    frame::slog(head + failure + "\n" + frame::captureTrace());
    apperr::Report(mx::kUnexpected, failure, "wndProc");
    return 0;
  }
}

// The positions and 10-pixel sizes are placeholders until layoutAll places the controls.
void createFrameControls(HWND window) {
  for (int i = 0; i < kPageCount; ++i) {
    gTabs[static_cast<size_t>(i)] =
        createCtrl(L"BUTTON", kPageNames[static_cast<size_t>(i)], BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 10, 10, window,
                   ids::kFirstTab + i, gInstance);
    markAsTabButton(gTabs[static_cast<size_t>(i)]);
  }
  // For a drop-down list the height includes the opened list, not just the closed box.
  gThemeChooser = createCtrl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, scaled(200), window,
                             ids::kThemeChooser, gInstance);
  comboAdd(gThemeChooser, "Theme: Light");
  comboAdd(gThemeChooser, "Theme: Dark");
  // Index 1 must stay the dark entry, as onThemeChanged reads it back that way; any theme other
  // than "dark" shows as Light. Setting the selection from code sends no CBN_SELCHANGE, so nothing
  // is saved at start.
  SendMessageW(gThemeChooser, CB_SETCURSEL, settings().Theme == "dark" ? 1 : 0, 0);
}

}  // namespace

std::vector<HWND>& pageControls(Page page) {
  return gPageControls[static_cast<size_t>(page)];
}

HINSTANCE appInstance() {
  return gInstance;
}

Page currentPage() {
  return gCurrent;
}

bool createMainWindow() {
  gInstance = GetModuleHandleW(nullptr);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (!gIcons.large && !gIcons.small) gIcons = loadAppIcons(gInstance);
  // Comes before the class is registered, because windowBrush() supplies the class background
  // below.
  applyThemeName(settings().Theme);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = gInstance;
  wc.hIcon = gIcons.large;
  wc.hCursor = arrow;
  wc.hIconSm = gIcons.small;
  wc.hbrBackground = windowBrush() ? windowBrush() : GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kMainWindowClass;
  RegisterClassExW(&wc);

  // The window's own box, where it fits in the work area of the monitor it opens on.
  const ScreenBox wanted{scaled(60), scaled(40), scaled(1080), scaled(740)};
  const ScreenBox box =
      fitInWorkArea(wanted, workAreaOf(MonitorFromPoint(POINT{wanted.left, wanted.top}, MONITOR_DEFAULTTOPRIMARY)));
  HWND window = CreateWindowExW(0, kMainWindowClass, L"Tarnwick", WS_OVERLAPPEDWINDOW, box.left, box.top, box.width,
                                box.height, nullptr, nullptr, gInstance, nullptr);
  if (!window) {
    apperr::Report(mx::kStartFailed, "CreateWindowEx returned 0", "createMainWindow");
    showError(mx::kStartFailed, "CreateWindowEx returned 0");
    return false;
  }
  // Set before the controls are made, since layoutAll, switchTab and msgBoxFlags all find the
  // window through mainWindow().
  setMainWindow(window);
  themeTitleBar(window);
  if (gIcons.large) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(gIcons.large));
  if (gIcons.small) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(gIcons.small));
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  // The empty window is already on screen; its contents are built unseen and appear in one repaint
  // at the end.
  SendMessageW(window, WM_SETREDRAW, FALSE, 0);
  DragAcceptFiles(window, TRUE);

  createFrameControls(window);
  createSortPage();
  createResultsPage();
  createSummaryPage();
  createProvidersPage();
  createLogsPage();
  createSettingsPage();
  createAboutPage();
  // The fills come after all the pages are created, because they write into the pages' controls.
  fillSettings();
  refreshOutputLabel();
  refreshProviderLists();
  refreshAbout();

  // Must precede switchTab, whose layoutAll would otherwise return without placing anything.
  gBuilt = true;
  switchTab(0);
  SendMessageW(window, WM_SETREDRAW, TRUE, 0);
  redrawEverything(window);
  SetForegroundWindow(window);

  // Work queued before the window existed waits for this first wake.
  frame::setUIWake([] {
    // May run after the window is gone, when mainWindow() is null and there is nothing to wake.
    // PostMessageW may be called from any thread and does not wait for the window.
    if (HWND w = mainWindow()) PostMessageW(w, kMsgUI, 0, 0);
  });
  PostMessageW(window, kMsgUI, 0, 0);
  return true;
}

void switchTab(int index) {
  if (index < 0 || index >= kPageCount) return;
  // Set first, because refreshPage and layoutAll below work on the current page. An index out of
  // range has returned by now and changes nothing.
  gCurrent = static_cast<Page>(index);
  // The current page's tab stays pressed: it shows which page this is, whatever has the focus.
  for (int i = 0; i < kPageCount; ++i) SendMessageW(gTabs[static_cast<size_t>(i)], BM_SETSTATE, i == index, 0);
  for (size_t p = 0; p < gPageControls.size(); ++p) {
    const int show = p == static_cast<size_t>(index) ? SW_SHOW : SW_HIDE;
    for (HWND control : gPageControls[p]) ShowWindow(control, show);
  }
  refreshPage(gCurrent);
  layoutAll();
  if (HWND window = mainWindow()) redrawEverything(window);
}

void layoutAll() {
  HWND window = mainWindow();
  if (!window || !gBuilt) return;
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  // Pixels per 96 design units, so the tabs start one scale apart. At 144, tab 2 starts at 18 +
  // 288 = 306 and is 138 wide, ending at 444, six pixels before tab 3 at 450. Multiplying before
  // dividing keeps the fractions that integer division would drop.
  const int s = screenScale();
  for (int i = 0; i < kPageCount; ++i)
    move(gTabs[static_cast<size_t>(i)], s * 12 / 96 + i * s, s * 10 / 96, s * 92 / 96, s * 28 / 96);
  move(gThemeChooser, width - s * 170 / 96, s * 12 / 96, s * 156 / 96, s * 200 / 96);
  layoutPage(gCurrent, width, height, s * 50 / 96);
}

void onThemeChanged() {
  const LRESULT index = SendMessageW(gThemeChooser, CB_GETCURSEL, 0, 0);
  // Changed in memory before saving, so if the save fails the user sees the error but the chosen
  // theme stays for this session.
  settings().Theme = index == 1 ? "dark" : "light";
  applyThemeName(settings().Theme);
  saveSettings();
}

void onProgressTimer() {
  // Done whatever page is in view; the switch then refreshes that page alone.
  updateRunProgress();
  switch (gCurrent) {
    case Page::Results:
      tickResults();
      break;
    case Page::Summary:
      refreshSummary(false);
      break;
    case Page::Logs:
      refreshLogs(false);
      break;
    default:
      break;
  }
}

void onDropFiles(HDROP drop) {
  // Frees the drop handle on every return below.
  const platform::UniqueDrop release(drop);
  // The index 0xFFFFFFFF asks for the number of files. Of several dropped files, the first is
  // loaded.
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 0) return;
  std::array<wchar_t, 1024> path{};
  const UINT n = DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size()));
  if (n == 0) return;
  if (sortRunning()) {
    showError(mx::kSortRunning);
    return;
  }
  switchTab(static_cast<int>(Page::Sort));
  // n leaves out the terminating null, so the view ends exactly at the path's last character.
  loadFile(platform::narrow(std::wstring_view(path.data(), n)));
}

int msgBoxFlags(std::string_view title, std::string_view text, UINT flags) {
  HWND owner = mainWindow();
  // A box with no owner still shows, as when the window could not be created. Text that u16 cannot
  // convert comes out empty rather than stopping the box.
  if (owner && !IsWindow(owner)) owner = nullptr;
  const std::wstring wideTitle = u16(title).value_or(std::wstring());
  const std::wstring wideText = u16(text).value_or(std::wstring());
  // Lives until MessageBoxW returns. That call runs its own message loop, so wndProc can be
  // entered while the box is up.
  const frame::ModalScope modal;
  return MessageBoxW(owner, wideText.c_str(), wideTitle.c_str(), flags);
}

void showError(std::string_view code, std::string_view reason) {
  const UINT icon = iconForCode(code) == BoxIcon::Warning ? MB_ICONWARNING : MB_ICONERROR;
  msgBoxFlags(kAppTitle, errorBoxText(code, reason), MB_OK | icon);
}

// The settings in memory are replaced only after a successful save, and by the record SaveSettings
// returns rather than by next. Callers can therefore pass an edited copy and, on false, still have
// the old settings. next may also be settings() itself, as in saveSettings.
bool saveSettingsAs(const mx::Settings& next) {
  auto saved = mx::SaveSettings(dataDir(), next);
  if (saved) {
    settings() = std::move(*saved);
    return true;
  }
  apperr::Report(mx::kSettingsFailed, saved.error().message, "save settings");
  showError(mx::kSettingsFailed, saved.error().message);
  return false;
}

bool saveSettings() {
  return saveSettingsAs(settings());
}

int messageLoop() {
  MSG msg{};
  BOOL got = 0;
  for (;;) {
    got = GetMessageW(&msg, nullptr, 0, 0);
    frame::beat();
    // 0 means WM_QUIT and -1 an error, so the result cannot be tested as a plain true or false.
    if (got == 0 || got == -1) break;
    // Gives the window a dialog's keys, such as Tab between controls. A message it has handled
    // must not be dispatched a second time.
    if (HWND window = mainWindow(); window && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (got == -1) {
    frame::slog("GetMessage error");
    return 0;
  }
  // The code given to PostQuitMessage, which is 0 from onDestroy.
  return static_cast<int>(msg.wParam);
}

}  // namespace app
