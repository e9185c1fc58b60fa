#include "app/toolkit/dialog_keys.h"

// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <cwchar>

namespace app {

namespace {

constexpr UINT_PTR kSubclassID = 0x544B;                     // the multi-line keys' subclass
constexpr wchar_t kEnterButton[] = L"Tarnwick.EnterButton";  // the id that Enter presses, on the box

bool controlHeld() {
  return GetKeyState(VK_CONTROL) < 0;
}

bool editable(HWND box) {
  return (GetWindowLongPtrW(box, GWL_STYLE) & ES_READONLY) == 0;
}

LRESULT CALLBACK multiLineKeys(HWND box, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (msg) {
    case WM_GETDLGCODE: {
      LRESULT code = DefSubclassProc(box, msg, wParam, lParam);
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      if (m && m->message == WM_KEYDOWN && (m->wParam == VK_ESCAPE || (m->wParam == VK_TAB && !controlHeld())))
        code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
      return code;
    }
    case WM_KEYDOWN:
      // The navigation took Escape; one that reaches the box without it (a loop of its own) does nothing
      // rather than post WM_CLOSE to the window.
      if (wParam == VK_ESCAPE) return 0;
      if (wParam == VK_TAB && controlHeld()) {
        if (editable(box)) SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\t"));
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == L'\t' && controlHeld()) return 0;  // typed with the key's press above
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(box, multiLineKeys, kSubclassID);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, msg, wParam, lParam);
}

bool isPushButton(HWND control) {
  wchar_t cls[16] = {};
  if (!GetClassNameW(control, cls, 16) || _wcsicmp(cls, L"Button") != 0) return false;
  const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

}  // namespace

void followDialogKeys(HWND multiLineEdit) {
  if (multiLineEdit) SetWindowSubclass(multiLineEdit, multiLineKeys, kSubclassID, 0);
}

void pressOnEnter(HWND box, int buttonID) {
  if (box) SetPropW(box, kEnterButton, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(buttonID)));
}

LRESULT defaultButtonReply(HWND window) {
  HWND focus = GetFocus();
  if (!focus || !IsChild(window, focus)) return 0;
  int id = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(focus, kEnterButton)));
  if (id == 0 && isPushButton(focus)) id = GetDlgCtrlID(focus);
  return id != 0 ? MAKELRESULT(id, DC_HASDEFID) : 0;
}

}  // namespace app
