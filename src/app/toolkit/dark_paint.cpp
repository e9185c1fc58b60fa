/*
 * Draws the dark look of controls with GDI. Each painter asks the control for its present state by
 * message and draws it anew in the colours of currentTheme() and palette(). The painters of client
 * areas draw into the context the caller passes, for WM_PAINT that of an Offscreen, which copies
 * the finished picture to the screen in one step. paintClientEdge and paintScrollBars open a
 * context for the whole window themselves, because borders and scroll bars lie outside the client
 * area. Between calls only the palette and the tab mark on a button are kept.
 */
#include "app/toolkit/dark_paint.h"

// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "app/shell/screen.h"
#include "app/toolkit/theme.h"

namespace app::dark {

namespace {

// Name of the window property that markAsTab sets and paintButton looks for.
constexpr wchar_t kTabMark[] = L"Tarnwick.Tab";

void fill(HDC dc, const RECT& r, COLORREF colour) {
  // With ETO_OPAQUE and no text, ExtTextOutW just fills the rectangle with the background colour,
  // so no brush has to be made. The colour stays set in dc afterwards.
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// Draws the border one pixel wide and wholly inside r. Right and bottom are exclusive in a RECT,
// hence the - 1 for the last column and row.
void frame(HDC dc, const RECT& r, COLORREF colour) {
  fill(dc, {r.left, r.top, r.right, r.top + 1}, colour);
  fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, colour);
  fill(dc, {r.left, r.top, r.left + 1, r.bottom}, colour);
  fill(dc, {r.right - 1, r.top, r.right, r.bottom}, colour);
}

// Selects an object into a device context for the scope.
class Selected {
 public:
  // A null object selects nothing, and the destructor then has nothing to put back. fontOf gives
  // null for a control that uses the system font, and dc simply keeps its own.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    if (previous_) SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

std::wstring textOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  // The length asked for first can be larger than the text, so the count that was copied decides.
  // The extra character in the buffer is for the terminating zero.
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

HFONT fontOf(HWND window) {
  return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
}

bool focusShown(HWND window) {
  // Windows hides focus rectangles until the keyboard is used; UISF_HIDEFOCUS tells that this
  // window is in that state.
  return GetFocus() == window && !(SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

void drawText(HDC dc, std::wstring_view text, RECT r, COLORREF colour, UINT format) {
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  // DT_NOPREFIX draws an ampersand as it is, instead of underlining the character after it.
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, format | DT_NOPREFIX);
}

// A polyline in the colour, width px.
void lines(HDC dc, const POINT* points, int count, COLORREF colour, int width) {
  const platform::UniquePen pen(CreatePen(PS_SOLID, width, colour));
  // Declared after the pen, so it is destroyed first: the old pen is back in dc before this one is
  // deleted.
  const Selected selected(dc, pen.get());
  Polyline(dc, points, count);
}

enum class Pointing { Up, Down, Left, Right };

// A chevron half px wide on each side of its tip's axis, pointing one way, centred in r: the arrows of
// drop-downs and scroll bars.
void chevron(HDC dc, const RECT& r, int half, Pointing way, COLORREF colour) {
  const int cx = static_cast<int>((r.left + r.right) / 2), cy = static_cast<int>((r.top + r.bottom) / 2);
  // A one-pixel polyline leaves out its last point, so the third point lies one pixel further
  // along the stroke. With half 4 and the centre at (10, 10), Down gives (6, 8), (10, 12) and (15,
  // 7), and the stroke is seen to end at (14, 8).
  POINT v[3];
  switch (way) {
    case Pointing::Up:
      v[0] = {cx - half, cy + half / 2}, v[1] = {cx, cy - half / 2}, v[2] = {cx + half + 1, cy + half / 2 + 1};
      break;
    case Pointing::Down:
      v[0] = {cx - half, cy - half / 2}, v[1] = {cx, cy + half / 2}, v[2] = {cx + half + 1, cy - half / 2 - 1};
      break;
    case Pointing::Left:
      v[0] = {cx + half / 2, cy - half}, v[1] = {cx - half / 2, cy}, v[2] = {cx + half / 2 + 1, cy + half + 1};
      break;
    case Pointing::Right:
      v[0] = {cx - half / 2, cy - half}, v[1] = {cx + half / 2, cy}, v[2] = {cx - half / 2 - 1, cy + half + 1};
      break;
  }
  lines(dc, v, 3, colour, std::max(1, scaled(1)));
}

// The text of item i of a drop-down (CB_GETLBTEXTLEN, CB_GETLBTEXT) or a list box (LB_GETTEXTLEN,
// LB_GETTEXT); empty when it has none.
std::wstring itemText(HWND control, UINT lengthMessage, UINT textMessage, int i) {
  const LRESULT length = SendMessageW(control, lengthMessage, static_cast<WPARAM>(i), 0);
  // The control answers -1 for an index it does not have; this and an empty item both give an
  // empty text.
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(control, textMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

void paintCheckBox(HWND box, HDC dc, const RECT& client, bool enabled, bool hot) {
  const themeColors& t = currentTheme();
  const Palette& p = palette();
  // The square sits at the left edge, centred in height: a side of 13 in a client area 20 high
  // starts at 3.
  const int side = scaled(13), top = (client.bottom - side) / 2;
  const RECT square{client.left, top, client.left + side, top + side};
  fill(dc, square, enabled ? t.editBg : t.bg);
  frame(dc, square, hot || GetFocus() == box ? p.borderStrong : p.border);
  if (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) {
    // The tick's corners are fractions of the side, so it grows with the screen scale. A side of
    // 13 gives u = 3 and the points (3, 6), (5, 9) and (10, 3) from the square's corner.
    const int u = side / 4;
    const POINT tick[] = {{square.left + u, top + side / 2},
                          {square.left + side * 5 / 12, top + side - u - 1},
                          {square.right - u, top + u}};
    lines(dc, tick, 3, enabled ? t.text : p.disabledText, std::max(1, scaled(2)));
  }
  RECT label{square.right + scaled(6), client.top, client.right, client.bottom};
  const std::wstring text = textOf(box);
  drawText(dc, text, label, enabled ? t.text : p.disabledText, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (focusShown(box)) {
    RECT extent = label;
    // DT_CALCRECT draws nothing: it sets extent to the size of the text, so that the focus
    // rectangle surrounds the words and not the whole label area.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    const int h = extent.bottom - extent.top;
    RECT around{label.left - 2, (client.bottom - h) / 2 - 1, extent.right + 2, (client.bottom + h) / 2 + 1};
    SetTextColor(dc, t.text);
    DrawFocusRect(dc, &around);
  }
}

}  // namespace

const Palette& palette() {
  // Built at the first call and the same from then on. The mark colour is copied from the dark
  // theme, not from the theme in use.
  static const Palette p{.face = RGB(51, 51, 51),
                         .faceHot = RGB(66, 66, 66),
                         .facePressed = RGB(40, 40, 40),
                         .faceDisabled = RGB(40, 40, 40),
                         .border = RGB(86, 86, 86),
                         .borderStrong = RGB(150, 150, 150),
                         .disabledText = RGB(118, 118, 118),
                         .selection = RGB(38, 79, 120),
                         .selectionUnfocused = RGB(56, 56, 56),
                         .header = RGB(43, 43, 43),
                         .headerLine = RGB(70, 70, 70),
                         .grid = RGB(52, 52, 52),
                         .mark = darkTheme().accent,
                         .scrollTrack = RGB(23, 23, 23),
                         .scrollThumb = RGB(77, 77, 77),
                         .scrollArrow = RGB(150, 150, 150)};
  return p;
}

void markAsTab(HWND button) {
  // The value 1 has no meaning of its own: paintButton only tests that the property is there.
  if (button) SetPropW(button, kTabMark, reinterpret_cast<HANDLE>(1));
}

void paintButton(HWND button, HDC dc) {
  const themeColors& t = currentTheme();
  const Palette& p = palette();
  RECT r{};
  GetClientRect(button, &r);
  const Selected font(dc, fontOf(button));
  const LONG_PTR type = GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
  const LRESULT state = SendMessageW(button, BM_GETSTATE, 0, 0);
  const bool enabled = IsWindowEnabled(button) != FALSE, hot = (state & BST_HOT) != 0;
  const bool pushed = (state & BST_PUSHED) != 0;
  // A check box shows the window's background around its square and label, so this fill comes
  // before the branch; a push button covers it with its face below.
  fill(dc, r, t.bg);
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
    paintCheckBox(button, dc, r, enabled, hot);
    return;
  }
  const bool tab = GetPropW(button, kTabMark) != nullptr;
  // The order of the tests decides: disabled wins over everything, and pushed wins over hot. A
  // pushed tab is the current page and gets the lighter face, where an ordinary pushed button gets
  // the darker one.
  const COLORREF face = !enabled        ? p.faceDisabled
                        : pushed && tab ? p.faceHot
                        : pushed        ? p.facePressed
                        : hot           ? p.faceHot
                                        : p.face;
  fill(dc, r, face);
  frame(dc, r, enabled && (hot || GetFocus() == button || type == BS_DEFPUSHBUTTON) ? p.borderStrong : p.border);
  // The current tab's coloured bar lies just above the bottom border and between the side borders.
  // Where scaled(3) is 3, a tab 30 high has it in rows 26 to 28, with the border in row 29.
  if (pushed && tab) fill(dc, {r.left + 1, r.bottom - 1 - scaled(3), r.right - 1, r.bottom - 1}, p.mark);
  drawText(dc, textOf(button), r, enabled ? t.text : p.disabledText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (focusShown(button)) {
    RECT inner = r;
    InflateRect(&inner, -scaled(3), -scaled(3));
    // drawText and the fills before it have changed both colours of dc, so they are set again for
    // the focus rectangle.
    SetTextColor(dc, t.text);
    SetBkColor(dc, face);
    DrawFocusRect(dc, &inner);
  }
}

void paintComboBox(HWND combo, HDC dc) {
  const themeColors& t = currentTheme();
  const Palette& p = palette();
  RECT r{};
  GetClientRect(combo, &r);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (!GetComboBoxInfo(combo, &info)) return;
  const bool enabled = IsWindowEnabled(combo) != FALSE, focused = GetFocus() == combo;
  const bool dropped = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
  fill(dc, r, enabled ? t.editBg : t.bg);
  RECT button = info.rcButton;
  // The arrow button is stretched to fill the height and right side up to the one-pixel border,
  // which is drawn after it.
  button.top = r.top + 1;
  button.bottom = r.bottom - 1;
  button.right = r.right - 1;
  fill(dc, button, enabled ? (dropped ? p.facePressed : p.face) : p.faceDisabled);
  chevron(dc, button, std::max(3, scaled(4)), Pointing::Down, enabled ? t.text : p.disabledText);
  frame(dc, r, enabled && (focused || dropped) ? p.borderStrong : p.border);

  RECT item = info.rcItem;
  item.right = button.left - 1;
  // The highlight shows focus only while the list is closed; once open, paintDropList marks the
  // chosen item there.
  if (focused && !dropped) fill(dc, item, p.selection);
  const int selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is chosen; the box then stays without text.
  if (selected < 0) return;
  const std::wstring text = itemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, selected);
  if (text.empty()) return;
  const Selected font(dc, fontOf(combo));
  RECT textArea = item;
  textArea.left += scaled(3);
  drawText(dc, text, textArea, enabled ? t.text : p.disabledText,
           DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void paintHeader(HWND header, HDC dc) {
  const themeColors& t = currentTheme();
  const Palette& p = palette();
  RECT r{};
  GetClientRect(header, &r);
  fill(dc, r, p.header);
  const Selected font(dc, fontOf(header));
  const int count = Header_GetItemCount(header);
  for (int i = 0; i < count; ++i) {
    RECT cell{};
    if (!Header_GetItemRect(header, i, &cell)) continue;
    // Zeroed together with item, so a header item that cannot be read is drawn as an empty,
    // left-aligned title. Longer titles are cut to the buffer's 256 characters, terminating zero
    // included.
    wchar_t title[256] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = title;
    item.cchTextMax = 256;
    Header_GetItem(header, i, &item);
    RECT text = cell;
    InflateRect(&text, -scaled(6), 0);
    const UINT align = (item.fmt & HDF_RIGHT) ? DT_RIGHT : (item.fmt & HDF_CENTER) ? DT_CENTER : DT_LEFT;
    drawText(dc, title, text, t.text, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The separator takes the last column inside each cell, so neighbouring cells do not draw over
    // each other.
    fill(dc, {cell.right - 1, cell.top, cell.right, cell.bottom}, p.headerLine);
  }
  fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, p.headerLine);
}

void paintProgress(HWND progress, HDC dc) {
  const themeColors& t = currentTheme();
  const Palette& p = palette();
  RECT r{};
  GetClientRect(progress, &r);
  fill(dc, r, t.editBg);
  frame(dc, r, p.border);
  PBRANGE range{};
  SendMessageW(progress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  const auto position = static_cast<int>(SendMessageW(progress, PBM_GETPOS, 0, 0));
  // An empty range has no share to show, and the division below would be by zero.
  if (range.iHigh <= range.iLow) return;
  RECT bar = r;
  InflateRect(&bar, -2, -2);
  const long long width = bar.right - bar.left;
  // The position is clamped to the range, so the bar stays inside its frame. The product is formed
  // in 64 bits before dividing: width 196, range 0 to 100 and position 25 give 196 * 25 / 100 = 49
  // pixels.
  const long long done = std::clamp(position - range.iLow, 0, range.iHigh - range.iLow);
  bar.right = bar.left + static_cast<int>(width * done / (range.iHigh - range.iLow));
  if (bar.right > bar.left) fill(dc, bar, p.mark);
}

void paintDropList(HWND list, HDC dc) {
  const themeColors& t = currentTheme();
  const Palette& p = palette();
  RECT client{};
  GetClientRect(list, &client);
  fill(dc, client, t.editBg);
  const Selected font(dc, fontOf(list));
  const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  const auto chosen = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
  // Starts at the first item shown and stops at the first one below the client area, so a long
  // list costs no more than its visible items. An error value of -1 as the start ends the loop at
  // once.
  for (auto i = static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0)); i >= 0 && i < count; ++i) {
    RECT item{};
    if (SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) == LB_ERR ||
        item.top >= client.bottom)
      break;
    // The highlight comes before the test for an empty text, so a chosen item without text is
    // still marked.
    if (i == chosen) fill(dc, item, p.selection);
    const std::wstring text = itemText(list, LB_GETTEXTLEN, LB_GETTEXT, i);
    if (text.empty()) continue;
    item.left += scaled(2);
    drawText(dc, text, item, t.text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}

void paintClientEdge(HWND control) {
  const bool edge = (GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
  if (!edge && !(GetWindowLongPtrW(control, GWL_STYLE) & WS_BORDER)) return;
  const themeColors& t = currentTheme();
  const Palette& p = palette();
  const platform::WindowDC whole(control, platform::WindowDC::Area::Whole);
  HDC dc = whole.get();
  if (!dc) return;
  RECT r{};
  GetWindowRect(control, &r);
  // A context for the whole window has its origin at the window's top-left corner, so the screen
  // rectangle is moved to (0, 0).
  OffsetRect(&r, -r.left, -r.top);
  if (!edge) {  // a plain border: a drop-down's open list
    frame(dc, r, p.border);
    return;
  }
  HWND focus = GetFocus();
  // Focus in a child window counts as well, such as the edit box a list opens for a label.
  const bool focused = focus == control || IsChild(control, focus);
  frame(dc, r, focused ? p.borderStrong : p.border);
  // The rest of the edge in the control's own background.
  wchar_t cls[32] = {};
  GetClassNameW(control, cls, 32);
  const bool list = wcscmp(cls, WC_LISTVIEWW) == 0;
  // The list is excluded because the same style bit has another meaning for a list view.
  const bool readOnly = !list && (GetWindowLongPtrW(control, GWL_STYLE) & ES_READONLY);
  const COLORREF inside = list ? t.listBg : (readOnly || !IsWindowEnabled(control)) ? t.bg : t.editBg;
  // The outermost ring is already drawn, so counting starts at 1: an edge 2 pixels wide gets one
  // inner ring.
  for (int i = 1; i < GetSystemMetrics(SM_CXEDGE); ++i) {
    InflateRect(&r, -1, -1);
    frame(dc, r, inside);
  }
}

namespace {

// One scroll bar in window coordinates (origin: the window's top-left corner).
void paintScrollBar(HDC dc, const SCROLLBARINFO& bar, const RECT& window, bool vertical) {
  // Entry 0 of rgstate describes the bar as a whole; the entries after it describe its parts.
  if (bar.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) return;
  const Palette& p = palette();
  RECT r = bar.rcScrollBar;
  OffsetRect(&r, -window.left, -window.top);
  if (r.right <= r.left || r.bottom <= r.top) return;
  fill(dc, r, p.scrollTrack);
  const bool usable = !(bar.rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
  // The arrow buttons are square, as thick as the bar, unless the bar is too short for two of them.
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  // A vertical bar 17 wide and 200 long gets buttons of 17; one only 20 long gets 10 each, so they
  // meet without overlapping.
  const int button = std::min<int>(vertical ? r.right - r.left : r.bottom - r.top, length / 2);
  const COLORREF arrow = usable ? p.scrollArrow : p.border;
  const auto arrowIn = [&](const RECT& box, Pointing way) {
    chevron(dc, box, std::max<int>(2, std::min(box.right - box.left, box.bottom - box.top) / 5), way, arrow);
  };
  if (vertical) {
    arrowIn({r.left, r.top, r.right, r.top + button}, Pointing::Up);
    arrowIn({r.left, r.bottom - button, r.right, r.bottom}, Pointing::Down);
  } else {
    arrowIn({r.left, r.top, r.left + button, r.bottom}, Pointing::Left);
    arrowIn({r.right - button, r.top, r.right, r.bottom}, Pointing::Right);
  }
  // A disabled bar has no thumb, and neither has one too short to hold it. Track and arrows are
  // already drawn by then.
  if (!usable || bar.xyThumbBottom <= bar.xyThumbTop) return;
  const int inset = std::max(2, scaled(3));
  // The thumb's ends are measured from the start of the bar, not of the window, so r.top or r.left
  // is added. The inset narrows the thumb across the bar only.
  RECT thumb = vertical ? RECT{r.left + inset, r.top + bar.xyThumbTop, r.right - inset, r.top + bar.xyThumbBottom}
                        : RECT{r.left + bar.xyThumbTop, r.top + inset, r.left + bar.xyThumbBottom, r.bottom - inset};
  fill(dc, thumb, p.scrollThumb);
}

SCROLLBARINFO scrollBarInfo(HWND control, LONG which) {
  SCROLLBARINFO info{};
  info.cbSize = sizeof info;
  // A control that cannot give the information is treated as having no bar, which both the painter
  // and the comparison understand.
  if (!GetScrollBarInfo(control, which, &info)) info.rgstate[0] = STATE_SYSTEM_INVISIBLE;
  return info;
}

bool sameBar(const SCROLLBARINFO& a, const SCROLLBARINFO& b) {
  // Compares what affects the picture: place, button size, thumb and the states of all parts, so a
  // bar that is only pressed or disabled counts as changed too.
  return EqualRect(&a.rcScrollBar, &b.rcScrollBar) && a.dxyLineButton == b.dxyLineButton &&
         a.xyThumbTop == b.xyThumbTop && a.xyThumbBottom == b.xyThumbBottom &&
         std::equal(std::begin(a.rgstate), std::end(a.rgstate), std::begin(b.rgstate));
}

}  // namespace

// Lets themedEdge compare the bars before and after a message and repaint only when they differ.
bool ScrollBarsState::operator==(const ScrollBarsState& other) const {
  return sameBar(vertical, other.vertical) && sameBar(horizontal, other.horizontal);
}

ScrollBarsState scrollBarsState(HWND control) {
  return {scrollBarInfo(control, OBJID_VSCROLL), scrollBarInfo(control, OBJID_HSCROLL)};
}

void paintScrollBars(HWND control) {
  // Without either style there is no bar, and the queries and the window context are spared.
  if (!(GetWindowLongPtrW(control, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL))) return;
  const ScrollBarsState bars = scrollBarsState(control);
  const platform::WindowDC whole(control, platform::WindowDC::Area::Whole);
  HDC dc = whole.get();
  if (!dc) return;
  RECT window{};
  GetWindowRect(control, &window);
  paintScrollBar(dc, bars.vertical, window, true);
  paintScrollBar(dc, bars.horizontal, window, false);
  // The corner between two scroll bars.
  const bool both =
      !(bars.vertical.rgstate[0] & STATE_SYSTEM_INVISIBLE) && !(bars.horizontal.rgstate[0] & STATE_SYSTEM_INVISIBLE);
  if (both) {
    // The corner takes its columns from the vertical bar and its rows from the horizontal one.
    // Neither bar covers it, so it is filled separately.
    RECT corner{bars.vertical.rcScrollBar.left, bars.horizontal.rcScrollBar.top, bars.vertical.rcScrollBar.right,
                bars.horizontal.rcScrollBar.bottom};
    OffsetRect(&corner, -window.left, -window.top);
    fill(dc, corner, palette().scrollTrack);
  }
}

void paintListGrid(HWND list, HDC dc) {
  const Palette& p = palette();
  RECT client{};
  GetClientRect(list, &client);
  HWND header = ListView_GetHeader(list);
  RECT headerBox{};
  if (header && IsWindowVisible(header)) {
    GetWindowRect(header, &headerBox);
    MapWindowPoints(HWND_DESKTOP, list, reinterpret_cast<POINT*>(&headerBox), 2);
  }
  // headerBox stays all zero without a visible header, and the lines then start at the top of the
  // client area; otherwise they start below the header.
  const int top = std::max<int>(client.top, headerBox.bottom);
  const int columns = header ? Header_GetItemCount(header) : 0;
  for (int i = 0; i < columns; ++i) {
    RECT cell{};
    if (!Header_GetItemRect(header, i, &cell)) continue;
    POINT right{cell.right - 1, 0};
    // Header positions are relative to the header, which moves when the list scrolls sideways.
    // Mapping them to the list keeps the lines under the column edges.
    MapWindowPoints(header, list, &right, 1);
    fill(dc, {right.x, top, right.x + 1, client.bottom}, p.grid);
  }
  if (ListView_GetItemCount(list) <= 0) return;
  RECT row{};
  if (!ListView_GetItemRect(list, ListView_GetTopIndex(list), &row, LVIR_BOUNDS)) return;
  const int height = row.bottom - row.top;
  if (height <= 0) return;
  // The first visible row gives the height for all rows, and the lines go on below the last item
  // to the bottom. A first row from 24 to 44 gives lines at 43, 63, 83 and so on.
  for (int y = row.bottom - 1; y < client.bottom; y += height) fill(dc, {client.left, y, client.right, y + 1}, p.grid);
}

Offscreen::Offscreen(HWND window, HDC target) : target_(target) {
  GetClientRect(window, &area_);
  if (area_.right <= 0 || area_.bottom <= 0) return;
  dc_ = CreateCompatibleDC(target);
  // Made to match target and not dc_: a new memory context holds a monochrome bitmap, and one made
  // to match it would have no colours.
  bitmap_.reset(CreateCompatibleBitmap(target, area_.right, area_.bottom));
  if (!dc_ || !bitmap_) {
    if (dc_) DeleteDC(dc_);
    // Null marks the buffer as unusable, and the destructor then copies nothing.
    dc_ = nullptr;
    return;
  }
  previous_ = SelectObject(dc_, bitmap_.get());
}

Offscreen::~Offscreen() {
  if (!dc_) return;
  // The picture reaches the target only here, so the object must be destroyed while target is
  // still valid, before EndPaint.
  BitBlt(target_, 0, 0, area_.right, area_.bottom, dc_, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a context. The old one goes back first,
  // and bitmap_ is released after this body has run.
  SelectObject(dc_, previous_);
  DeleteDC(dc_);
}

}  // namespace app::dark
