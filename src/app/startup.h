#pragma once
// Process-wide start-up state of the window program: the screen scale.

namespace app {

// Reads the screen's horizontal logical resolution once; 96 to 480 dpi is taken, anything else leaves 96.
void initDPI();

// The screen scale in dots per inch (96 until initDPI found a better value).
int screenScale();

// A size given in pixels at 96 dpi, scaled to the screen with truncating integer arithmetic.
int scaled(int px96);

}  // namespace app
