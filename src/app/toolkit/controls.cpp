/*
 * Creates child controls and moves text and numbers between them and the program. Text goes in
 * through u16 and comes out through platform::narrow, so callers handle UTF-8 only; the number
 * functions are built on getText and setText.
 */
#include "app/toolkit/controls.h"

#include <algorithm>
#include <cwchar>

#include "app/model/toolkit_rules.h"
#include "app/shell/screen.h"
#include "app/toolkit/control_theme.h"
#include "app/toolkit/dialog_keys.h"
#include "platform/wintext.h"

namespace app {

HWND createCtrlEx(DWORD exStyle, const wchar_t* cls, std::string_view text, DWORD style, int x, int y, int width,
                  int height, HWND parent, int id, HINSTANCE instance) {
  // A caption that u16 refuses becomes empty; the control is still created.
  const std::wstring caption = u16(text).value_or(std::wstring());
  // For a child window the menu parameter carries the control's id.
  HWND h = CreateWindowExW(exStyle, cls, caption.c_str(), style | WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (h && uiFont()) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont()), TRUE);
  if (h && _wcsicmp(cls, L"EDIT") == 0 && (style & ES_MULTILINE)) followDialogKeys(h);
  themeControl(h);
  return h;
}

HWND createCtrl(const wchar_t* cls, std::string_view text, DWORD style, int x, int y, int width, int height,
                HWND parent, int id, HINSTANCE instance) {
  return createCtrlEx(0, cls, text, style, x, y, width, height, parent, id, instance);
}

std::string getText(HWND control) {
  const int n = GetWindowTextLengthW(control);
  if (n <= 0) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  // GetWindowTextLengthW may report more than there is, so the text is cut to the count really
  // copied, which also drops the terminating zero.
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), n + 1)));
  return platform::narrow(text);
}

void setText(HWND control, std::string_view text) {
  if (!control) return;
  const auto wide = u16(text);
  // A text that cannot be converted clears the control instead of leaving the old text.
  SetWindowTextW(control, wide ? wide->c_str() : L"");
}

int64_t getNum(HWND control, int64_t fallback, int64_t min, int64_t max) {
  return parseNum(getText(control), fallback, min, max);
}

void setNum(HWND control, int64_t value) {
  setText(control, std::to_string(value));
}

void comboAdd(HWND combo, std::string_view text) {
  // A refused text still adds an item, an empty one.
  const auto wide = u16(text).value_or(std::wstring());
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void raiseTextLimit(HWND edit) {
  SendMessageW(edit, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
}

void move(HWND control, int x, int y, int width, int height) {
  if (!control) return;
  MoveWindow(control, x, y, std::max(width, 0), std::max(height, 0), TRUE);
}

std::optional<std::wstring> u16(std::string_view text) {
  // Windows reads these strings up to the first zero, so the rest of such a text would be lost
  // silently.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return platform::widen(text);
}

}  // namespace app
