#pragma once
// Child controls of the main window: creation with the shared font, text and numbers in and out, placing.
// All texts are UTF-8. User-interface thread only. Creation failures are not checked: a null handle makes
// the later setText and move calls do nothing.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// A child window with WS_CHILD | WS_VISIBLE added to style, the shared font set on it and the current
// theme's look (control_theme.h); a multi-line edit box also gets the dialog keys of dialog_keys.h. Sizes are pixels as
// given (the caller scales). Returns null on failure.
HWND createCtrl(const wchar_t* cls, std::string_view text, DWORD style, int x, int y, int width, int height,
                HWND parent, int id, HINSTANCE instance = nullptr);
HWND createCtrlEx(DWORD exStyle, const wchar_t* cls, std::string_view text, DWORD style, int x, int y, int width,
                  int height, HWND parent, int id, HINSTANCE instance = nullptr);

std::string getText(HWND control);
void setText(HWND control, std::string_view text);  // a null control is ignored

// The control's trimmed text as a decimal integer clamped to [min, max]; fallback (unclamped) otherwise.
int64_t getNum(HWND control, int64_t fallback, int64_t min, int64_t max);
void setNum(HWND control, int64_t value);

void comboAdd(HWND combo, std::string_view text);

// Lets an edit box take the largest text an edit control holds (2,147,483,646 characters), instead of its
// 30,000-character default, so a long paste is never cut.
void raiseTextLimit(HWND edit);

// Moves and resizes with repainting; a negative width or height becomes 0, a null control is ignored.
void move(HWND control, int x, int y, int width, int height);

// The text as UTF-16; none for a text with an embedded zero character.
std::optional<std::wstring> u16(std::string_view text);

}  // namespace app
