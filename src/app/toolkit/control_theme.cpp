#include "app/toolkit/control_theme.h"

#include <dwmapi.h>
#include <uxtheme.h>

#include <cwchar>
#include <utility>

#include "app/toolkit/dark_paint.h"
#include "app/toolkit/theme.h"

namespace app {

namespace {

enum class Kind { Button = 1, Combo, DropList, Header, Progress, Edge, Other };

Kind kindOf(HWND control) {
  wchar_t cls[32] = {};
  if (!GetClassNameW(control, cls, 32)) return Kind::Other;
  if (_wcsicmp(cls, L"Button") == 0) return Kind::Button;
  if (_wcsicmp(cls, L"ComboBox") == 0) return Kind::Combo;
  if (_wcsicmp(cls, L"ComboLBox") == 0) return Kind::DropList;
  if (_wcsicmp(cls, WC_HEADERW) == 0) return Kind::Header;
  if (_wcsicmp(cls, PROGRESS_CLASSW) == 0) return Kind::Progress;
  if (_wcsicmp(cls, L"Edit") == 0 || _wcsicmp(cls, WC_LISTVIEWW) == 0) return Kind::Edge;
  return Kind::Other;
}

void paintWhole(HWND control, HDC dc, Kind kind) {
  switch (kind) {
    case Kind::Button:
      return dark::paintButton(control, dc);
    case Kind::Combo:
      return dark::paintComboBox(control, dc);
    case Kind::DropList:
      return dark::paintDropList(control, dc);
    case Kind::Header:
      return dark::paintHeader(control, dc);
    case Kind::Progress:
      return dark::paintProgress(control, dc);
    case Kind::Edge:
    case Kind::Other:
      return;
  }
}

// Buttons and drop-down lists draw themselves at once, outside WM_PAINT, when their state changes: the
// message runs with their drawing held back, and the dark painter draws the new state.
bool drawsAtOnce(Kind kind, UINT msg) {
  switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_CAPTURECHANGED:
    case WM_UPDATEUISTATE:
      return true;
    case BM_SETSTATE:
    case BM_SETCHECK:
    case BM_SETSTYLE:
      return kind == Kind::Button;
    case CB_SETCURSEL:
    case CB_RESETCONTENT:
    case CB_SHOWDROPDOWN:
    case WM_MOUSEWHEEL:
    case WM_COMMAND:  // the drop-down's list tells a new selection
      return kind == Kind::Combo;
    default:
      return false;
  }
}

// Messages after which a box's or a list's scroll bars may show something new: the system has drawn them.
bool mayScroll(UINT msg) {
  switch (msg) {
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SETTEXT:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:
    case WM_SETFONT:
    case WM_TIMER:  // scrolling while a selection is dragged
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_ENABLE:
    case EM_REPLACESEL:
    case EM_SETSEL:
    case EM_SCROLLCARET:
    case EM_LINESCROLL:
    case EM_SCROLL:
    case EM_UNDO:
    case LVM_SETITEMCOUNT:
    case LVM_ENSUREVISIBLE:
    case LVM_SCROLL:
    case LVM_SETCOLUMNWIDTH:
    case LVM_DELETEALLITEMS:
      return true;
    default:
      return false;
  }
}

// Messages after which a drop-down's open list may show another chosen item or scroll: the list draws
// those items at once, outside WM_PAINT, in the system's colours.
bool mayMoveChoice(UINT msg) {
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_TIMER:  // scrolling while the mouse is held below or above the list
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
    case LB_SETCURSEL:
    case LB_SETTOPINDEX:
    case LB_SETCARETINDEX:
      return true;
    default:
      return false;
  }
}

// The procedure each themed control had before, kept in its GWLP_USERDATA (the program's own slot of a
// control). SetWindowSubclass would look its data up among the window's properties at every message, a
// round trip to the server under Wine: a list sends its header a message per row when a million rows are
// selected anew.
LRESULT next(HWND control, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_USERDATA));
  return original ? CallWindowProcW(original, control, msg, wParam, lParam)
                  : DefWindowProcW(control, msg, wParam, lParam);
}

LRESULT heldBack(HWND control, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A message handled meanwhile (a click sets the pushed state) is already held back by the outer one.
  static HWND holding = nullptr;
  if (holding == control || !IsWindowVisible(control)) return next(control, msg, wParam, lParam);
  HWND outer = std::exchange(holding, control);
  SendMessageW(control, WM_SETREDRAW, FALSE, 0);
  const LRESULT result = next(control, msg, wParam, lParam);
  holding = outer;
  // The message may have destroyed the control (a button that closes its window).
  if (!IsWindow(control)) return result;
  SendMessageW(control, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(control, nullptr, FALSE);
  return result;
}

// A box, a list or a drop-down's open list: the system draws the scroll bars whenever they change (a
// scroll, more text, a hovering mouse), and its frame when the window's frame is painted: both are
// painted over afterwards.
LRESULT themedEdge(HWND control, UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool watch = mayScroll(msg);
  const dark::ScrollBarsState before = watch ? dark::scrollBarsState(control) : dark::ScrollBarsState{};
  const LRESULT result = next(control, msg, wParam, lParam);
  if (!IsWindow(control)) return result;
  if (msg == WM_NCPAINT) {
    dark::paintClientEdge(control);
    dark::paintScrollBars(control);
  } else if (msg == WM_NCMOUSEMOVE || msg == WM_NCMOUSELEAVE || msg == WM_NCLBUTTONDOWN || msg == WM_NCLBUTTONUP ||
             msg == WM_CAPTURECHANGED || (watch && !(dark::scrollBarsState(control) == before))) {
    dark::paintScrollBars(control);
  }
  if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS)
    RedrawWindow(control, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
  return result;
}

// A drop-down's open list: painted whole, and at once again when a message moved its chosen item or its
// first shown one (the list has drawn them in the system's colours meanwhile). Not held back as buttons
// are: a click into the list hides it, and a window whose drawing is held back does not hide.
LRESULT themedDropList(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!mayMoveChoice(msg)) return themedEdge(list, msg, wParam, lParam);
  const auto shown = [list] {
    return std::pair{SendMessageW(list, LB_GETCURSEL, 0, 0), SendMessageW(list, LB_GETTOPINDEX, 0, 0)};
  };
  const auto before = shown();
  const LRESULT result = themedEdge(list, msg, wParam, lParam);
  if (IsWindow(list) && IsWindowVisible(list) && shown() != before)
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
  return result;
}

LRESULT themed(Kind kind, HWND control, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!isDarkTheme()) return next(control, msg, wParam, lParam);
  if (kind == Kind::Edge) return themedEdge(control, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(control, &ps);
      {
        const dark::Offscreen buffer(control, dc);
        paintWhole(control, buffer.dc(), kind);
      }
      EndPaint(control, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paintWhole(control, reinterpret_cast<HDC>(wParam), kind);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      break;
  }
  if (kind == Kind::DropList) return themedDropList(control, msg, wParam, lParam);
  if ((kind == Kind::Button || kind == Kind::Combo) && drawsAtOnce(kind, msg))
    return heldBack(control, msg, wParam, lParam);
  return next(control, msg, wParam, lParam);
}

template <Kind kind>
LRESULT CALLBACK themedProc(HWND control, UINT msg, WPARAM wParam, LPARAM lParam) {
  return themed(kind, control, msg, wParam, lParam);
}

WNDPROC procFor(Kind kind) {
  switch (kind) {
    case Kind::Button:
      return themedProc<Kind::Button>;
    case Kind::Combo:
      return themedProc<Kind::Combo>;
    case Kind::DropList:
      return themedProc<Kind::DropList>;
    case Kind::Header:
      return themedProc<Kind::Header>;
    case Kind::Progress:
      return themedProc<Kind::Progress>;
    case Kind::Edge:
      return themedProc<Kind::Edge>;
    case Kind::Other:
      break;
  }
  return nullptr;
}

// Once per control: later calls find the procedure in place.
void subclass(HWND control, Kind kind) {
  const WNDPROC proc = procFor(kind);
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
  if (!proc || current == proc) return;
  SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(current));
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

// The system's dark scroll bars where Windows has them (Windows 10 1809 and later); elsewhere the name is
// unknown and the system's look stays.
void useDarkScrollBars(HWND control, bool dark) {
  SetWindowTheme(control, dark ? L"DarkMode_Explorer" : nullptr, nullptr);
}

}  // namespace

void themeControl(HWND control) {
  if (!control) return;
  const bool dark = isDarkTheme();
  const Kind kind = kindOf(control);
  if (kind == Kind::Other) return;
  subclass(control, kind);
  wchar_t cls[32] = {};
  GetClassNameW(control, cls, 32);
  if (_wcsicmp(cls, WC_LISTVIEWW) == 0) {
    // The system's grid lines are bright: the dark theme draws its own.
    const DWORD gridLines = dark ? 0 : LVS_EX_GRIDLINES;
    ListView_SetExtendedListViewStyleEx(control, LVS_EX_GRIDLINES, gridLines);
    if (HWND header = ListView_GetHeader(control)) subclass(header, Kind::Header);
    useDarkScrollBars(control, dark);
  } else if (kind == Kind::Edge && (GetWindowLongPtrW(control, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL))) {
    useDarkScrollBars(control, dark);
  } else if (kind == Kind::Combo) {
    // The drop-down's open list, its border and its scroll bar are painted here.
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (GetComboBoxInfo(control, &info) && info.hwndList) {
      subclass(info.hwndList, Kind::DropList);
      useDarkScrollBars(info.hwndList, dark);
    }
  }
}

void themeChildren(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) themeControl(child);
  themeTitleBar(window);
}

void themeTitleBar(HWND window) {
  // DWMWA_USE_IMMERSIVE_DARK_MODE: 20 since Windows 10 20H1, 19 before.
  const BOOL dark = isDarkTheme();
  if (FAILED(DwmSetWindowAttribute(window, 20, &dark, sizeof dark)))
    DwmSetWindowAttribute(window, 19, &dark, sizeof dark);
}

void markAsTabButton(HWND button) {
  dark::markAsTab(button);
}

std::optional<LRESULT> listCustomDraw(NMLVCUSTOMDRAW* draw) {
  if (!isDarkTheme() || !draw) return std::nullopt;
  HWND list = draw->nmcd.hdr.hwndFrom;
  const themeColors& t = currentTheme();
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {  // each cell, in a list that asks for them
      const int row = static_cast<int>(draw->nmcd.dwItemSpec);
      const bool selected = (ListView_GetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
      draw->clrText = t.listText;
      draw->clrTextBk = t.listBg;
      if (selected) {
        // Drawn as a row of these colours: the list's own selection is bright, and light grey unfocused.
        draw->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
        draw->clrTextBk = GetFocus() == list ? dark::palette().selection : dark::palette().selectionUnfocused;
      }
      return CDRF_NEWFONT;
    }
    case CDDS_POSTPAINT:
      dark::paintListGrid(list, draw->nmcd.hdc);
      return CDRF_DODEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

}  // namespace app
