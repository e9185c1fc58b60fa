// The frame of the window program: where the main window, its tab buttons and theme chooser sit at the
// screen's scale, how tabs and themes switch, what start-up and exit write to the logs, and the watchdog.
// The geometry and theme tests also run at 120, 144 and 500 dpi (run_at_dpi.sh, a Wine prefix of their own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_driver.h"
#include "ui_driver.h"
#include "ui_keys.h"

namespace uitest {
namespace {

constexpr COLORREF kLightBackground = RGB(243, 243, 243), kDarkBackground = RGB(32, 32, 32);

int px(int at96) {
  return at96 * screenDPI() / 96;
}

size_t count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The part of a log written since the test looked at its size.
struct LogTail {
  std::wstring path;
  size_t from;
  explicit LogTail(std::wstring_view name) : path(logPath(name)), from(readFile(path).size()) {}
  std::string text() const { return readFile(path).substr(std::min(from, readFile(path).size())); }
};

// The watchdog checks every 150 ms instead of every 2 s; a stall is then anything above 600 ms, still well
// above the 250 ms at which timer 2 keeps an idle window beating.
constexpr std::chrono::milliseconds kFastInterval{150};
LaunchOptions fastWatchdog() {
  LaunchOptions options;
  options.env = {{L"TARNWICK_WATCHDOG_MS", std::to_wstring(kFastInterval.count())}};
  return options;
}

std::string tag(const App& app) {
  return "[pid=" + std::to_string(app.pid()) + "] ";
}

RECT clientRectOf(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring shotName(std::wstring_view what) {
  return std::wstring(what) + L"_" + std::to_wstring(reportedScreenDPI());
}

// Picks an item of the theme chooser the way a user does: the selection, then the parent's notification.
void chooseThemeQueued(const App& app, int index) {
  SendMessageW(app.control(kThemeChooser), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // Posted: a failing save shows a message box, and a sent message would wait for it to be answered.
  PostMessageW(app.window(), WM_COMMAND, MAKEWPARAM(kThemeChooser, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(app.control(kThemeChooser)));
}

// A point of the content area below the tabs, in screen coordinates, where no page control sits.
POINT backgroundPoint(const App& app) {
  RECT client{};
  GetClientRect(app.window(), &client);
  POINT p{client.right - px(30), client.bottom - px(8)};
  ClientToScreen(app.window(), &p);
  return p;
}

// Waits until the window's background shows the colour on the screen: the window has painted there.
bool backgroundShows(const App& app, COLORREF colour) {
  const POINT bg = backgroundPoint(app);
  return waitUntil([&] { return screenPixel(bg.x, bg.y) == colour; }, 5s);
}

std::string pixelText(const App& app) {
  const POINT bg = backgroundPoint(app);
  char text[16];
  std::snprintf(text, sizeof text, "0x%06lx", static_cast<unsigned long>(screenPixel(bg.x, bg.y)));
  return text;
}

TEST(MainWindow, GeometryAtTheScreensScale) {
  if (const char* want = std::getenv("TARNWICK_TEST_DPI")) {
    ASSERT_EQ(reportedScreenDPI(), std::atoi(want));
  }
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  EXPECT_EQ(windowText(app.window()), L"Tarnwick");

  // The window's own box where the work area has room for it (1,080 x 740 at (60, 40), scaled); on a
  // smaller screen (1920 x 1080 at 144 dpi) as large as the work area allows, and inside it.
  RECT r{}, work{};
  GetWindowRect(app.window(), &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  EXPECT_EQ(r.right - r.left, std::min(px(1080), workWidth));
  EXPECT_EQ(r.bottom - r.top, std::min(px(740), workHeight));
  EXPECT_EQ(r.left, std::min<int>(px(60), work.right - (r.right - r.left)));
  EXPECT_EQ(r.top, std::min<int>(px(40), work.bottom - (r.bottom - r.top)));
  EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom)
      << r.left << "," << r.top << " " << r.right << "," << r.bottom << " in " << workWidth << "x" << workHeight;

  const int s = screenDPI();
  for (int i = 0; i < 7; ++i) {
    const RECT tab = clientRectOf(app.control(kFirstTab + i));
    EXPECT_EQ(tab.left, s * 12 / 96 + i * s) << i;
    EXPECT_EQ(tab.top, s * 10 / 96) << i;
    EXPECT_EQ(tab.right - tab.left, s * 92 / 96) << i;
    EXPECT_EQ(tab.bottom - tab.top, s * 28 / 96) << i;
  }
  RECT client{};
  GetClientRect(app.window(), &client);
  const RECT chooser = clientRectOf(app.control(kThemeChooser));
  EXPECT_EQ(chooser.left, client.right - s * 170 / 96);
  EXPECT_EQ(chooser.right - chooser.left, s * 156 / 96);
  EXPECT_EQ(windowText(app.control(kThemeChooser)), L"Theme: Light");

  EXPECT_TRUE(backgroundShows(app, kLightBackground)) << pixelText(app);
  EXPECT_TRUE(saveScreenshot(screenshotPath(shotName(L"frame_light"))));

  // The minimum tracking size: a smaller window is not possible.
  SetWindowPos(app.window(), nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(app.window(), &r);
  EXPECT_EQ(r.right - r.left, std::min(px(980), workWidth));
  EXPECT_EQ(r.bottom - r.top, std::min(px(660), workHeight));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// Moved to a monitor of another scale, the window takes the size the system suggests there and lays out
// its frame and lists at that scale; back again, it is as it was.
TEST(MainWindow, FollowsAMoveToAMonitorOfAnotherScale) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  const int start = screenDPI(), other = start == 96 ? 144 : 96;
  app.click(kSummaryTab);
  HWND summary = app.control(kSummaryList);
  const int section = listColumnWidth(summary, 0);  // 130 at 96 dpi
  for (const int dpi : {other, start}) {
    // Just above the minimum size at 144 dpi, which the 1600 x 1000 display barely holds.
    const RECT suggested{40, 0, 40 + 1000 * dpi / 96, 664 * dpi / 96};
    sendDPIChanged(app.window(), dpi, suggested);
    RECT r{};
    GetWindowRect(app.window(), &r);
    EXPECT_EQ(r.left, suggested.left) << dpi;
    EXPECT_EQ(r.right - r.left, suggested.right - suggested.left) << dpi;
    EXPECT_EQ(r.bottom - r.top, suggested.bottom - suggested.top) << dpi;
    for (int i = 0; i < 7; ++i) {
      const RECT tab = clientRectOf(app.control(kFirstTab + i));
      EXPECT_EQ(tab.left, dpi * 12 / 96 + i * dpi) << i << " at " << dpi;
      EXPECT_EQ(tab.right - tab.left, dpi * 92 / 96) << i << " at " << dpi;
    }
    EXPECT_EQ(listColumnWidth(summary, 0), section * dpi / start) << dpi;
    SetWindowPos(app.window(), nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(app.window(), &r);
    EXPECT_EQ(r.right - r.left, 980 * dpi / 96) << "the minimum width at " << dpi;
  }
  screenshot(L"frame_after_a_scale_change");
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(MainWindow, EachTabShowsOnlyItsOwnPageAndPressingTheCurrentOneLaysItOutAgain) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  // The id ranges of each page's controls.
  const struct {
    int first, last, page;
  } ranges[] = {{kOpenFile, kStatusLine, 0},     {kSearch, kResultsList, 1},
                {kCountLine, kCountLine, 1},     {kResultsReport, kResultsReport, 1},
                {kSummaryList, kSummaryList, 2}, {kSummaryHeader, kSummaryHeader, 2},
                {kDomainInput, kCustomLabel, 3}, {kLogsBox, kLogsBox, 4},
                {kDNSMode, kSaveSettings, 5},    {kAboutText, kAboutText, 6}};
  for (int page = 0; page < 7; ++page) {
    app.click(kFirstTab + page);
    for (HWND child = GetWindow(app.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      const int id = GetDlgCtrlID(child);
      if (id >= kFirstTab && id <= kThemeChooser) {
        EXPECT_TRUE(IsWindowVisible(child)) << "frame control " << id << " on page " << page;
        continue;
      }
      for (const auto& range : ranges) {
        if (id >= range.first && id <= range.last) {
          EXPECT_EQ(IsWindowVisible(child) != FALSE, range.page == page) << id << " on " << page;
        }
      }
    }
  }
  HWND about = app.control(kAboutTab);
  SetWindowPos(about, nullptr, 400, 300, 20, 20, SWP_NOZORDER);
  app.click(kAboutTab);  // the current page again
  const RECT tab = clientRectOf(about);
  EXPECT_EQ(tab.left, px(12) + 6 * screenDPI());
  EXPECT_EQ(tab.right - tab.left, px(92));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// The message loop hands keys to the dialog navigation: each Tab moves the focus to the next tab stop.
TEST(MainWindow, TabMovesTheFocusAlongTheTabStops) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  int previous = 0;
  for (int press = 0; press < 3; ++press) {
    HWND target = focusOf(app) ? focusOf(app) : app.window();
    PostMessageW(target, WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(target, WM_KEYUP, VK_TAB, 0);
    int id = previous;
    waitUntil([&] { return (id = GetDlgCtrlID(focusOf(app))) != previous; }, 1s);
    if (press == 0) {
      EXPECT_TRUE(id >= kSortTab && id <= kLogsTab) << id;
    } else {
      EXPECT_EQ(id, previous + 1) << "press " << press;
    }
    previous = id;
  }
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// Points of the Sort page's controls that the system draws light and the dark theme draws itself: a tab
// button's face (not the current page's), the theme chooser's arrow button, the live table's header, the
// paste box's scroll bar.
struct ControlPoint {
  const char* what;
  POINT at;
};
std::vector<ControlPoint> ownerDrawnPoints(const App& app) {
  const auto inside = [](HWND control, bool fromRight, int dx, int dy) {
    RECT r{};
    GetWindowRect(control, &r);
    return POINT{fromRight ? r.right - dx : r.left + dx, dy < 0 ? (r.top + r.bottom) / 2 : r.top + dy};
  };
  HWND header = FindWindowExW(app.control(kLiveTable), nullptr, L"SysHeader32", nullptr);
  return {{"tab button", inside(app.control(kAboutTab), false, px(5), px(5))},
          {"drop-down arrow", inside(app.control(kThemeChooser), true, px(4), px(4))},
          {"list header", inside(header, false, px(2), px(3))},
          {"scroll bar", inside(app.control(kPasteBox), true, px(6), -1)}};
}

int brightness(COLORREF c) {
  return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
}

TEST(MainWindow, TheDarkThemeIsStoredAndPainted) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  EXPECT_TRUE(backgroundShows(app, kLightBackground)) << pixelText(app);
  for (const auto& p : ownerDrawnPoints(app))
    EXPECT_GT(brightness(screenPixel(p.at.x, p.at.y)), 170) << p.what << " in the light theme";
  chooseThemeQueued(app, 1);
  std::string saved;
  EXPECT_TRUE(waitUntil(
      [&] {
        saved = readFile(app.dataDir() + L"\\settings.json");
        return saved.find("\"theme\": \"dark\"") != std::string::npos;
      },
      5s))
      << saved;
  EXPECT_TRUE(backgroundShows(app, kDarkBackground)) << pixelText(app);
  for (const auto& p : ownerDrawnPoints(app))
    EXPECT_LT(brightness(screenPixel(p.at.x, p.at.y)), 90) << p.what << " in the dark theme";
  EXPECT_TRUE(saveScreenshot(screenshotPath(shotName(L"frame_dark"))));

  // A drop-down's open list follows the keys with a dark chosen item, not the system's bright band.
  app.click(kResultsTab);
  HWND filter = app.control(kClassFilter);
  ASSERT_TRUE(clickInto(app, filter));
  HWND dropped = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dropped = findProgramWindow(app.pid(), L"ComboLBox")) != nullptr; }));
  pressKey(app, VK_DOWN);
  ASSERT_TRUE(waitUntil([&] { return SendMessageW(dropped, LB_GETCURSEL, 0, 0) == 1; }));
  RECT list{};
  GetWindowRect(dropped, &list);
  const auto itemHeight = static_cast<int>(SendMessageW(dropped, LB_GETITEMHEIGHT, 0, 0));
  const auto itemPixel = [&](int item) {  // right of the item's text
    return screenPixel(list.right - px(8), list.top + 1 + item * itemHeight + itemHeight / 2);
  };
  COLORREF chosen = 0;
  EXPECT_TRUE(waitUntil([&] {
    chosen = itemPixel(1);
    return brightness(chosen) < 120 && chosen != itemPixel(2);
  })) << "the chosen item is "
      << std::hex << chosen;
  SendMessageW(filter, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(MainWindow, AnyOtherStoredThemeNameGivesLight) {
  LaunchOptions options;
  options.settingsJSON = R"({"theme": "Dark"})";
  App app = App::launch(options);
  ASSERT_NE(app.window(), nullptr);
  EXPECT_EQ(windowText(app.control(kThemeChooser)), L"Theme: Light");
  EXPECT_TRUE(backgroundShows(app, kLightBackground)) << pixelText(app);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(StartUp, LogsTheBannerTheStagesInOrderTheStartedLineAndExit) {
  const LogTail startup(L"startup.log"), appLog(L"tarnwick.log");
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  ASSERT_EQ(app.close(), std::optional<DWORD>(0));
  const std::string log = startup.text(), me = tag(app);
  size_t at = log.find(me + "---- start Tarnwick 2.1.0.0 (windows/amd64, ");
  EXPECT_NE(at, std::string::npos) << log;
  for (const char* line : {"stage=settings tid=", "stage=create-window tid=", "stage=window-shown tid=",
                           "stage=message-loop tid=", "exit\n"}) {
    const size_t next = log.find(me + line, at);
    EXPECT_NE(next, std::string::npos) << line << " after offset " << at << " in\n" << log;
    at = next;
  }
  EXPECT_NE(appLog.text().find(me + "[info] Tarnwick 2.1.0.0 started. Provider rules: 12 (baseline)."),
            std::string::npos)
      << appLog.text();
}

// A data folder that cannot be made (its parent is a file): a TW-E105 record, and the window opens anyway.
// Saving the theme then fails with TW-E405; the message box it shows stays open for a watchdog minute
// (the interval is shortened, the rule is the same) without an alarm.
TEST(StartUp, AnUnusableDataFolderIsRecordedAndAMessageBoxRaisesNoWatchdogAlarm) {
  const LogTail startup(L"startup.log"), errors(L"error.log");
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring blocker = std::wstring(temp) + L"tarnwick-ui-blocker-" + std::to_wstring(GetCurrentProcessId());
  writeFile(blocker, "a file where a folder would go");
  LaunchOptions options = fastWatchdog();
  options.dataDir = blocker + L"\\Tarnwick";
  App app = App::launch(options);
  ASSERT_NE(app.window(), nullptr);
  EXPECT_EQ(count(errors.text(), "TW-E105 Startup ctx=startup\n"), 1u) << errors.text();

  chooseThemeQueued(app, 1);
  HWND box = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (box = FindWindowW(L"#32770", L"Tarnwick")) != nullptr; }, 5s))
      << "no message box";
  // 30 checks with the box open: a minute at the real interval.
  EXPECT_TRUE(holdsFor([&] { return count(startup.text(), "WATCHDOG") == 0; }, 30 * kFastInterval)) << startup.text();
  const std::wstring shown = app.answerMessageBox(IDOK).value_or(L"<no box>");
  EXPECT_TRUE(shown.starts_with(L"Settings could not be read or saved. (Error code TW-E405)\n\n")) << narrow(shown);
  EXPECT_TRUE(waitUntil([&] { return !IsWindow(box); }, 5s));
  EXPECT_EQ(count(startup.text(), "WATCHDOG"), 0u) << startup.text();
  EXPECT_EQ(count(errors.text(), "TW-E405 Files ctx=save settings\n"), 1u) << errors.text();
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
  DeleteFileW(blocker.c_str());
}

// The user-interface thread held still from outside for 12 watchdog intervals (24 s at the real one): one
// alarm with the stacks of all threads, the user-interface thread's among them, one TW-E102 record,
// one recovery line.
TEST(Watchdog, AStalledUIThreadIsReportedOnceWithTheStacksOfAllThreads) {
  const LogTail startup(L"startup.log"), errors(L"error.log");
  App app = App::launch(fastWatchdog());
  ASSERT_NE(app.window(), nullptr);
  const std::string me = tag(app);
  ASSERT_TRUE(waitUntil([&] { return startup.text().find(me + "stage=message-loop") != std::string::npos; }, 5s));
  HANDLE ui = OpenThread(THREAD_SUSPEND_RESUME, FALSE, app.uiThreadID());
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(SuspendThread(ui), static_cast<DWORD>(-1));
  // The alarm comes after four intervals, once the stacks are taken (later on a loaded machine); the stall
  // then goes on for eight more without a second one.
  const auto alarms = [&] { return count(startup.text(), "WATCHDOG ui-thread not pumping for "); };
  EXPECT_TRUE(waitUntil([&] { return alarms() > 0; }, 10s));
  EXPECT_TRUE(holdsFor([&] { return alarms() <= 1; }, 8 * kFastInterval));
  ResumeThread(ui);
  CloseHandle(ui);
  // The recovery is written at the first check after the thread runs again; no alarm follows it.
  EXPECT_TRUE(waitUntil([&] { return count(startup.text(), "WATCHDOG ui-thread recovered") > 0; }, 10s));
  EXPECT_TRUE(holdsFor([&] { return alarms() == 1; }, 2 * kFastInterval));
  const std::string log = startup.text();
  EXPECT_EQ(count(log, "WATCHDOG ui-thread not pumping for "), 1u) << log;
  const size_t alarm = log.find(me + "WATCHDOG ui-thread not pumping for ");
  ASSERT_NE(alarm, std::string::npos);
  EXPECT_NE(log.find(" at stage=message-loop; threads:\nthread ", alarm), std::string::npos) << log;
  EXPECT_NE(log.find("\nthread " + std::to_string(app.uiThreadID()) + ":\n  #0 ", alarm), std::string::npos) << log;
  EXPECT_EQ(count(log, "WATCHDOG ui-thread recovered at stage=message-loop"), 1u) << log;
  EXPECT_EQ(count(errors.text(), "TW-E102 Startup ctx=watchdog\n  ui watchdog stall at stage message-loop\n"), 1u)
      << errors.text();
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
