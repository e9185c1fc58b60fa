#pragma once
// The two colour themes, the brushes made from the current one, and the answers to the colour queries of
// the main window's child controls. User-interface thread only.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace app {

struct themeColors {
  std::string name;
  COLORREF bg;        // window background, labels, buttons and check boxes
  COLORREF editBg;    // edit boxes and drop-down lists
  COLORREF text;      // text of edits, lists, labels and buttons
  COLORREF dimText;   // reserved
  COLORREF accent;    // reserved
  COLORREF listBg;    // list-view background and text background
  COLORREF listText;  // list-view text
};

const themeColors& lightTheme();
const themeColors& darkTheme();

// The current theme ("light" at program start).
const themeColors& currentTheme();
bool isDarkTheme();

// "dark" selects the dark theme, every other name the light one. Remakes the brushes and, once the main
// window exists, gives every control the theme's look (control_theme.h), recolours every list and
// redraws the window with all its children and their frames.
void applyThemeName(std::string_view name);

// Makes the window brush (bg) and the field brush (editBg) from the current theme, replacing old ones.
void ensureThemeBrushes();
HBRUSH windowBrush();  // null until first made
HBRUSH fieldBrush();

// The answer to WM_CTLCOLOREDIT / LISTBOX / BTN / STATIC: sets the colours on dc and gives the brush;
// nullopt for any other message.
std::optional<HBRUSH> handleCtlColor(UINT message, HDC dc);

// Fills the window's whole client area with the window brush; always 1 (erased).
LRESULT handleEraseBkgnd(HWND window, HDC dc);

}  // namespace app
