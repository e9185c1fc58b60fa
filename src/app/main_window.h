#pragma once
// The one top-level window: seven tab buttons and a theme chooser along the top, the current page below.
// Every control of every page is a direct child of the main window; switching pages shows the chosen
// page's controls and hides the others. Also the message loop. What the pages use of the window (their
// control lists, the message boxes, saving the settings) is declared in pages/page_host.h and defined
// here. User-interface thread only.

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "app/pages/page_host.h"

namespace app {

// The frame's private message and timers (timer 3 is the Results page's, page_host.h). Its window class and
// control ids are in pages/control_ids.h.
inline constexpr UINT kMsgUI = WM_APP + 1;
inline constexpr UINT_PTR kHeartbeatTimer = 1;  // 1,000 ms: keeps the heartbeat fed while idle
inline constexpr UINT_PTR kProgressTimer = 2;   // 250 ms: onProgressTimer

// Registers the class, creates and shows the window with all its pages. On failure reports TW-E102, shows
// its message box and returns false (the process then ends with exit code 1).
bool createMainWindow();

Page currentPage();
void switchTab(int index);
void layoutAll();
void onThemeChanged();
void onProgressTimer();
void onDropFiles(HDROP drop);

// Runs until the quit message; returns its exit code (the loop also ends on a GetMessage error).
int messageLoop();

}  // namespace app
