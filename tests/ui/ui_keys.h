#pragma once
// A user's keyboard and mouse for the window tests, as the system delivers them: a click queued to a
// control (which takes the focus), keys queued to the focused control (WM_KEYDOWN, WM_KEYUP; the program's
// own loop translates them into characters), with Shift or Control held in the program's input state
// while it takes them. Also which standard icon a message box shows. Win32 only; runs under Wine here.

#include <windows.h>

#include <chrono>
#include <functional>

#include "ui_driver.h"

namespace uitest {

// The control that has the keyboard focus on the program's user-interface thread (null when none).
HWND focusOf(const App& app);
// The focus of the thread that owns the window (a modal window's loop, a message box).
HWND focusOfThreadOf(HWND window);

// Queues a left click at the middle of the control (a point near its top-left corner for boxes wider than
// tall); returns at once, for a button that opens a modal window.
void queueClick(HWND control);
// Queues a left click at the middle of the control (a point near its top-left corner for boxes wider than
// tall, so that a click into a box lands on its text) and waits until the control has the focus.
bool clickInto(const App& app, HWND control);

enum class Held { None, Shift, Control };

// Queues one press of the key to the control that has the focus on window's thread; with a modifier, the
// modifier stays held until done() holds (or a few seconds passed), so that the program sees it with the
// key. Returns done(); without done, returns after a short wait.
bool pressKey(HWND window, WPARAM key, Held held = Held::None, const std::function<bool()>& done = nullptr);
bool pressKey(const App& app, WPARAM key, Held held = Held::None, const std::function<bool()>& done = nullptr);

enum class BoxIcon { None, Error, Warning, Other };
// The standard icon a message box shows, told by its colour on the screen: red for the error icon, orange
// to yellow for the warning icon.
BoxIcon messageBoxIcon(HWND box);

}  // namespace uitest
