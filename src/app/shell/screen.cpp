#include "app/shell/screen.h"

#include "platform/winhandles.h"

namespace app {

namespace {

int gScale = 96;
platform::UniqueFont gOwnFont;      // the font initFont made; lives to the end of the process
platform::UniqueFont gRetiredFont;  // the one it replaced
HFONT gFont = nullptr;              // gOwnFont, or the stock GUI font

}  // namespace

void initDPI() {
  const platform::WindowDC screen(nullptr);
  if (screen.get()) setScreenScale(GetDeviceCaps(screen.get(), LOGPIXELSX));
}

bool setScreenScale(int dpi) {
  if (dpi < 96 || dpi > 480 || dpi == gScale) return false;
  gScale = dpi;
  return true;
}

int screenScale() {
  return gScale;
}

int scaled(int px96) {
  return px96 * gScale / 96;
}

void initFont() {
  gRetiredFont = std::move(gOwnFont);
  gOwnFont.reset(CreateFontW(-(gScale * 9 / 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI"));
  gFont = gOwnFont ? gOwnFont.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HFONT uiFont() {
  return gFont;
}

}  // namespace app
