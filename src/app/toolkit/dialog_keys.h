#pragma once
// Keys in the boxes as in a Windows dialog, for the two windows that are no dialogs but hand every message
// to the dialog navigation (IsDialogMessage) in their loops: the main window and the provider editor.
// - A multi-line box leaves Tab and Shift+Tab to the navigation, which moves to the next or previous tab
//   stop, and types a tab character on Ctrl+Tab when it is editable. Escape goes to the navigation too,
//   which sends IDCANCEL to the window: the box never posts WM_CLOSE to it, as a multi-line edit that has
//   seen the navigation otherwise does, so Escape never closes the main window.
// - Enter presses the button that a box names (pressOnEnter), or the push button that has the focus: the
//   window answers DM_GETDEFID with defaultButtonReply.
// User-interface thread only.

#include <windows.h>

namespace app {

// Installs the keys above on a multi-line edit box (createCtrlEx does it for every one it makes).
void followDialogKeys(HWND multiLineEdit);

// Enter in the box presses the button with this id of the same window, when that button is enabled.
void pressOnEnter(HWND box, int buttonID);

// The answer to DM_GETDEFID of a window: the button that Enter presses for the focused control, as
// MAKELRESULT(id, DC_HASDEFID); 0 when Enter presses nothing there.
LRESULT defaultButtonReply(HWND window);

}  // namespace app
