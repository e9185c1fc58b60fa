#include "ui_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "page_driver.h"

namespace uitest {

namespace {

LPARAM keyParam(WPARAM key, bool up) {
  const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  LPARAM p = 1 | static_cast<LPARAM>(scan) << 16;
  if (up) p |= static_cast<LPARAM>(3) << 30;  // previous state down, transition up
  return p;
}

// Shares the program's input state for the moment and holds a key down in it.
class HeldKey {
 public:
  HeldKey(HWND window, Held held) : vk_(held == Held::Shift ? VK_SHIFT : held == Held::Control ? VK_CONTROL : 0) {
    if (!vk_) return;
    program_ = GetWindowThreadProcessId(window, nullptr);
    attached_ = AttachThreadInput(GetCurrentThreadId(), program_, TRUE) != FALSE;
    EXPECT_TRUE(attached_) << "cannot share the program's input state";
    set(true);
  }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  ~HeldKey() {
    if (!vk_) return;
    set(false);
    if (attached_) AttachThreadInput(GetCurrentThreadId(), program_, FALSE);
  }

 private:
  void set(bool down) const {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[vk_] = down ? static_cast<BYTE>(keys[vk_] | 0x80) : static_cast<BYTE>(keys[vk_] & 0x7F);
    SetKeyboardState(keys);
  }
  int vk_;
  DWORD program_ = 0;
  bool attached_ = false;
};

}  // namespace

HWND focusOfThreadOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

HWND focusOf(const App& app) {
  return focusOfThreadOf(app.window());
}

void queueClick(HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  const bool across = r.right > 2 * r.bottom;
  const LPARAM at = MAKELPARAM(across ? std::min<int>(8, r.right / 2) : r.right / 2,
                               across ? std::min<int>(8, r.bottom / 2) : r.bottom / 2);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(control, WM_LBUTTONUP, 0, at);
}

bool clickInto(const App& app, HWND control) {
  queueClick(control);
  return waitUntil([&] { return focusOf(app) == control; }, 5s);
}

bool pressKey(HWND window, WPARAM key, Held held, const std::function<bool()>& done) {
  const HeldKey modifier(window, held);
  HWND target = focusOfThreadOf(window);
  if (!target) target = window;
  PostMessageW(target, WM_KEYDOWN, key, keyParam(key, false));
  PostMessageW(target, WM_KEYUP, key, keyParam(key, true));
  if (done) return waitUntil(done, 5s);
  Sleep(300);  // nothing to wait for: what must not happen is checked by the caller for longer
  return true;
}

bool pressKey(const App& app, WPARAM key, Held held, const std::function<bool()>& done) {
  return pressKey(app.window(), key, held, done);
}

BoxIcon messageBoxIcon(HWND box) {
  HWND icon = GetDlgItem(box, 0x0440);  // stc1, the icon of a standard message box
  if (!icon) icon = GetDlgItem(box, 0x0014);
  if (!icon || !IsWindowVisible(icon)) return BoxIcon::None;
  RECT r{};
  GetWindowRect(icon, &r);
  int red = 0, yellow = 0, coloured = 0;
  HDC screen = GetDC(nullptr);
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const COLORREF c = GetPixel(screen, x, y);
      const int R = GetRValue(c), G = GetGValue(c), B = GetBValue(c);
      const int high = std::max({R, G, B}), low = std::min({R, G, B});
      if (high - low < 80) continue;  // grey, white, black: the icon's outline and the box
      ++coloured;
      // The hue in degrees, for the colours whose red part is the highest (red to yellow).
      if (high != R) continue;
      const int hue = 60 * (G - B) / (high - low);
      if (hue < 15) ++red;
      if (hue >= 20 && hue <= 65) ++yellow;
    }
  }
  ReleaseDC(nullptr, screen);
  if (red > coloured / 2 && red > 20) return BoxIcon::Error;
  if (yellow > coloured / 2 && yellow > 20) return BoxIcon::Warning;
  return coloured > 20 ? BoxIcon::Other : BoxIcon::None;
}

}  // namespace uitest
