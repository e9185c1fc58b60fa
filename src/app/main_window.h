#pragma once
// The one top-level window: seven tab buttons and a theme chooser along the top, the current page below.
// Every control of every page is a direct child of the main window; switching pages shows the chosen
// page's controls and hides the others. Also the message loop and the message boxes all pages use.
// User-interface thread only.

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <string_view>
#include <vector>

namespace app {

inline constexpr wchar_t kMainWindowClass[] = L"VellimoreTarnwick";

enum class Page { Sort, Results, Summary, Providers, Logs, Settings, About };
inline constexpr int kPageCount = 7;

// Control ids of the frame, and its private message and timers.
inline constexpr int kFirstTabId = 1000;  // tab button of page i: 1000 + i
inline constexpr int kThemeChooserId = 1010;
inline constexpr UINT kMsgUI = WM_APP + 1;
inline constexpr UINT_PTR kHeartbeatTimer = 1;  // 1,000 ms: keeps the heartbeat fed while idle
inline constexpr UINT_PTR kProgressTimer = 2;   // 250 ms: onProgressTimer
inline constexpr UINT_PTR kFilterTimer = 3;     // the Results search box's one-shot delay

// The controls of a page; its create function appends every control it makes.
std::vector<HWND>& pageControls(Page page);

HINSTANCE appInstance();

// Registers the class, creates and shows the window with all its pages. On failure reports TW-E102, shows
// its message box and returns false (the process then ends with exit code 1).
bool createMainWindow();

Page currentPage();
void switchTab(int index);
void layoutAll();
void onThemeChanged();
void onProgressTimer();
void onDropFiles(HDROP drop);

// A message box owned by the main window while it exists; raises the modal depth while open. Returns the
// button pressed.
int msgBoxFlags(std::string_view title, std::string_view text, UINT flags);
// msgBoxFlags("Tarnwick", UserText(code), MB_OK).
void showError(std::string_view code);

// Saves the settings record (normalised on success). On failure reports TW-E405, shows it and returns false;
// the record in memory keeps the caller's values.
bool saveSettings();

// Runs until the quit message; returns its exit code (the loop also ends on a GetMessage error).
int messageLoop();

}  // namespace app
