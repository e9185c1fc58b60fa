#pragma once
// Each control's theme beyond its colour queries (theme.h). In the dark theme: the system's dark look
// where Windows has one ("DarkMode_Explorer" for lists and the scroll bars of boxes, a dark title bar
// through the window manager), and the painters of dark_paint.h where it has none (push buttons, the tab
// strip, check boxes, drop-down lists, list headers, the progress bar, the edges of boxes and lists, the
// lists' grid lines and selection). In the light theme every control keeps the system's own look.
//
// themeControl is called for each control when it is made (createCtrlEx, newVList) and for every child of
// the main window when the theme changes (themeChildren); the painting follows the current theme at every
// paint. User-interface thread only.

#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <optional>

namespace app {

void themeControl(HWND control);
// themeControl for every child of the window, and its title bar.
void themeChildren(HWND window);
// A dark title bar for a top-level window in the dark theme (Windows 10 and later), the system's otherwise.
void themeTitleBar(HWND window);

// A tab button of the frame: its pushed state (the current page) is drawn as selected in the dark theme.
void markAsTabButton(HWND button);

// A list view's custom draw (NM_CUSTOMDRAW) in the dark theme: rows and selection in dark colours, the
// selection dark also without the focus, subdued grid lines. nullopt in the light theme: the list draws
// itself as the system does.
std::optional<LRESULT> listCustomDraw(NMLVCUSTOMDRAW* draw);

}  // namespace app
