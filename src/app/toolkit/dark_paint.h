#pragma once
// The owner-drawn parts of the dark theme: what Windows offers no dark look for is drawn here from the
// control's own state, for the controls' window procedures in control_theme.cpp. Push buttons (a tab
// button's pushed state is the selected page, drawn with a mark), check boxes, drop-down lists with their
// arrow and their open list, list headers, the progress bar, the client edge of boxes and lists, and the lists' grid
// lines. Each painter draws the whole control. User-interface thread only.

#include <windows.h>

#include "platform/winhandles.h"

namespace app::dark {

// The colours of the dark controls beyond the theme record's.
struct Palette {
  COLORREF face, faceHot, facePressed, faceDisabled;  // push buttons and the drop-down arrow's button
  COLORREF border, borderStrong;                      // frames; borderStrong: focused or hot
  COLORREF disabledText;
  COLORREF selection, selectionUnfocused;  // list rows and the drop-down's chosen item
  COLORREF header, headerLine, grid;
  COLORREF mark;  // the selected tab's bar and the progress bar
  COLORREF scrollTrack, scrollThumb, scrollArrow;
};
const Palette& palette();

// A tab button: its pushed state is drawn as the selected page.
void markAsTab(HWND button);

void paintButton(HWND button, HDC dc);  // push buttons, tab buttons and check boxes
void paintComboBox(HWND combo, HDC dc);
void paintHeader(HWND header, HDC dc);
void paintProgress(HWND progress, HDC dc);
// A drop-down list's open list (a combo box's list box): its items, the chosen one in the selection colour.
void paintDropList(HWND list, HDC dc);
// The client edge or the border of a box or a list, over what the system drew of the window's frame
// (WM_NCPAINT).
void paintClientEdge(HWND control);
// The window's own scroll bars of a box or a list, over what the system drew: Windows draws them dark
// through "DarkMode_Explorer", other systems (Wine) light.
void paintScrollBars(HWND control);

// What the window's scroll bars show (their places, thumbs and states): when it changed while the control
// handled a message, the system drew them anew.
struct ScrollBarsState {
  SCROLLBARINFO vertical{}, horizontal{};
  bool operator==(const ScrollBarsState& other) const;
};
ScrollBarsState scrollBarsState(HWND control);
// Subdued grid lines over a list view's rows and columns (the system's own are bright).
void paintListGrid(HWND list, HDC dc);

// Paints through a bitmap of the client area, copied to the window's device context at the end, so that
// a control painted whole never flickers.
class Offscreen {
 public:
  Offscreen(HWND window, HDC target);
  Offscreen(const Offscreen&) = delete;
  Offscreen& operator=(const Offscreen&) = delete;
  ~Offscreen();
  HDC dc() const { return dc_ ? dc_ : target_; }

 private:
  HDC target_;
  RECT area_{};
  HDC dc_ = nullptr;
  platform::UniqueBitmap bitmap_;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace app::dark
