#pragma once
// The screen scale and the shared user-interface font. Both are set once at start-up on the user-interface
// thread, before any window exists, and only read afterwards.

#include <windows.h>

namespace app {

// Reads the screen's horizontal logical resolution once; 96 to 480 dpi is taken, anything else leaves 96.
void initDPI();

// The screen scale in dots per inch (96 until initDPI found a better value).
int screenScale();

// A size given in pixels at 96 dpi, scaled to the screen with truncating integer arithmetic.
int scaled(int px96);

// Creates "Segoe UI" at 9 points for the screen scale (-12 at 96 dpi); the system's GUI font on failure.
void initFont();

// The shared font; null before initFont.
HFONT uiFont();

}  // namespace app
