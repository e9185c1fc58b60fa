#pragma once
// The screen scale and the shared user-interface font. Both are set at start-up on the user-interface
// thread, before any window exists, and again only when the main window moves to a monitor of another
// scale (WM_DPICHANGED); user-interface thread only.

#include <windows.h>

namespace app {

// Reads the screen's horizontal logical resolution once; 96 to 480 dpi is taken, anything else leaves 96.
void initDPI();

// The screen scale in dots per inch (96 until initDPI found a better value).
int screenScale();
// A new scale (a monitor's): 96 to 480 dpi is taken, anything else changes nothing. Returns whether the
// scale changed; the caller then makes the font again (initFont) and lays the window out anew.
bool setScreenScale(int dpi);

// A size given in pixels at 96 dpi, scaled to the screen with truncating integer arithmetic.
int scaled(int px96);

// Creates "Segoe UI" at 9 points for the screen scale (-12 at 96 dpi); the system's GUI font on failure.
// The font it replaces lives until the next call, so controls that still hold it draw until they are
// given the new one.
void initFont();

// The shared font; null before initFont.
HFONT uiFont();

}  // namespace app
