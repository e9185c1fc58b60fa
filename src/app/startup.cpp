#include "app/startup.h"

#include <windows.h>

namespace app {

namespace {
int gScale = 96;  // written once by initDPI on the user-interface thread, before any window exists
}

void initDPI() {
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  if (dpi >= 96 && dpi <= 480) gScale = dpi;
}

int screenScale() { return gScale; }

int scaled(int px96) { return px96 * gScale / 96; }

}  // namespace app
