/*
 * Holds the light and dark palettes, a pointer to the one in use, and the two brushes made from
 * it. A theme change moves the pointer first, then remakes the brushes, then restyles and
 * repaints, because every later step reads the pointer or the brushes. Colour queries and
 * background erasing afterwards answer from that shared state.
 */
#include "app/toolkit/theme.h"

#include "app/shell/app_state.h"
#include "app/toolkit/control_theme.h"
#include "app/toolkit/vlist.h"
#include "platform/winhandles.h"

namespace app {

namespace {

const themeColors* gCurrent = &lightTheme();
platform::UniqueBrush gWindowBrush;
platform::UniqueBrush gFieldBrush;

}  // namespace

const themeColors& lightTheme() {
  static const themeColors t{.name = "light",
                             .bg = RGB(243, 243, 243),
                             .editBg = RGB(255, 255, 255),
                             .text = RGB(26, 26, 26),
                             .dimText = RGB(85, 85, 85),
                             .accent = RGB(184, 240, 0),
                             .listBg = RGB(255, 255, 255),
                             .listText = RGB(26, 26, 26)};
  return t;
}

const themeColors& darkTheme() {
  static const themeColors t{.name = "dark",
                             .bg = RGB(32, 32, 32),
                             .editBg = RGB(26, 26, 26),
                             .text = RGB(240, 240, 240),
                             .dimText = RGB(170, 170, 170),
                             .accent = RGB(184, 240, 0),
                             .listBg = RGB(26, 26, 26),
                             .listText = RGB(240, 240, 240)};
  return t;
}

const themeColors& currentTheme() {
  return *gCurrent;
}

// Compares addresses, not names: each theme is a single static object, so the pointer identifies
// it.
bool isDarkTheme() {
  return gCurrent == &darkTheme();
}

void ensureThemeBrushes() {
  gWindowBrush.reset(CreateSolidBrush(gCurrent->bg));
  gFieldBrush.reset(CreateSolidBrush(gCurrent->editBg));
}

HBRUSH windowBrush() {
  return gWindowBrush.get();
}
HBRUSH fieldBrush() {
  return gFieldBrush.get();
}

void applyThemeName(std::string_view name) {
  gCurrent = name == "dark" ? &darkTheme() : &lightTheme();
  // Comes before the redraw below, which paints at once (RDW_UPDATENOW) and asks for these brushes
  // while it does.
  ensureThemeBrushes();
  if (HWND window = mainWindow()) {
    themeChildren(window);
    applyColorsToAllLists();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

// An engaged result may still hold a null brush if none has been made yet; only nullopt means the
// message was not a colour query.
std::optional<HBRUSH> handleCtlColor(UINT message, HDC dc) {
  switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(dc, gCurrent->text);
      SetBkColor(dc, gCurrent->editBg);
      SetBkMode(dc, OPAQUE);
      return gFieldBrush.get();
    case WM_CTLCOLORBTN:
    // Read-only and disabled edit boxes send this message too, so they take the window colours,
    // not the field colours.
    case WM_CTLCOLORSTATIC:
      SetTextColor(dc, gCurrent->text);
      SetBkColor(dc, gCurrent->bg);
      SetBkMode(dc, TRANSPARENT);
      return gWindowBrush.get();
    default:
      return std::nullopt;
  }
}

LRESULT handleEraseBkgnd(HWND window, HDC dc) {
  // Covers an erase that arrives before any theme was applied. Testing one brush is enough, since
  // both are made together.
  if (!gWindowBrush) ensureThemeBrushes();
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, gWindowBrush.get());
  return 1;
}

}  // namespace app
