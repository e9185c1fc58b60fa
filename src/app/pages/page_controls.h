#pragma once
// Controls of a page as the Sort, Results and Summary pages make them: created on the main window at
// (0, 0) (the page's layout function places them) and added to the page's control list. Also the
// selection of a drop-down list. User-interface thread only.

#include <windows.h>

#include <string>
#include <string_view>

#include "app/pages/page_host.h"
#include "app/shell/app_state.h"
#include "app/toolkit/controls.h"
#include "platform/wintext.h"

namespace app {

inline HWND addToPage(Page page, HWND control) {
  pageControls(page).push_back(control);
  return control;
}

// A static text that shows "&" as it is; id 0 unless the window tests read it (control_ids.h).
inline HWND pageLabel(Page page, std::string_view text, DWORD extraStyle = 0, int id = 0) {
  return addToPage(page, createCtrl(L"STATIC", text, SS_LEFT | SS_NOPREFIX | extraStyle, 0, 0, 10, 10, mainWindow(), id,
                                    appInstance()));
}

inline HWND pageButton(Page page, std::string_view text, int id) {
  return addToPage(
      page, createCtrl(L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 10, 10, mainWindow(), id, appInstance()));
}

inline HWND pageDropDown(Page page, int id) {
  return addToPage(page, createCtrl(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, 10,
                                    mainWindow(), id, appInstance()));
}

inline bool isChecked(HWND box) {
  return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
inline void setChecked(HWND box, bool on) {
  SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The index of the selected item, or -1.
inline int comboSelection(HWND combo) {
  const LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  return i == CB_ERR ? -1 : static_cast<int>(i);
}

// The text of the selected item, or empty when nothing is selected.
inline std::string comboText(HWND combo) {
  const int i = comboSelection(combo);
  if (i < 0) return "";
  const LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len <= 0) return "";
  std::wstring text(static_cast<size_t>(len) + 1, L'\0');
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(len));
  return platform::narrow(text);
}

}  // namespace app
