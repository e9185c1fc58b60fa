/*
 * Draws a horizontal bar chart as a child window, one row per bar with label, bar and figures.
 * Each window owns a heap vector of bars, kept in its user data from WM_NCCREATE to WM_NCDESTROY.
 * setShareBars replaces the contents and invalidates the window, and the next WM_PAINT lays
 * everything out again from the client width, so no layout is stored.
 */
#include "app/toolkit/share_chart.h"

#include <algorithm>
#include <string>

#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/theme.h"
#include "platform/winhandles.h"

namespace app {

namespace {

constexpr wchar_t kChartClass[] = L"TarnwickShareChart";

int rowHeight() {
  return scaled(22);
}

// The width the text takes in the dc's font.
int textWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void drawText(HDC dc, const std::wstring& text, RECT box, UINT format) {
  // DT_NOPREFIX keeps an ampersand in a name as it is instead of underlining the next letter.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void paint(HWND window, HDC dc, const std::vector<ShareBar>& bars) {
  RECT client{};
  GetClientRect(window, &client);
  const themeColors& theme = currentTheme();
  const platform::UniqueBrush background(CreateSolidBrush(theme.bg));
  FillRect(dc, &client, background.get());
  if (bars.empty()) return;

  // The font must be selected before the measuring below, as textWidth uses whatever font the dc
  // holds.
  const HGDIOBJ oldFont = SelectObject(dc, uiFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, theme.text);
  std::vector<std::wstring> labels, figures;
  int labelWidth = 0, figuresWidth = 0;
  for (const ShareBar& bar : bars) {
    labels.push_back(u16(bar.Label).value_or(L"?"));
    figures.push_back(u16(bar.Figures).value_or(L"?"));
    labelWidth = std::max(labelWidth, textWidth(dc, labels.back()));
    figuresWidth = std::max(figuresWidth, textWidth(dc, figures.back()));
  }
  const int width = client.right - client.left, gap = scaled(8);
  // Long provider names are cut with an ellipsis rather than squeezing the bars.
  labelWidth = std::min(labelWidth, width * 2 / 5);
  const int barLeft = labelWidth + gap;
  // Figures follow their bar's end, so room for the widest is set aside. If scaled(n) is n, width
  // 400, a label of 200 and figures of 60 give labelWidth 160, barLeft 168 and barRoom 156; a
  // Length of 0.5 then draws 78 pixels and its figures start at 254.
  const int barRoom = std::max(1, width - barLeft - gap - figuresWidth - gap);

  const platform::UniqueBrush barBrush(CreateSolidBrush(theme.accent));
  const platform::UniqueBrush otherBrush(CreateSolidBrush(theme.dimText));
  const int row = rowHeight(), inset = scaled(4);
  for (size_t i = 0; i < bars.size(); ++i) {
    const int top = scaled(4) + static_cast<int>(i) * row;
    drawText(dc, labels[i], RECT{0, top, labelWidth, top + row}, DT_RIGHT);
    // A tiny or zero share still shows as one pixel.
    const int length = std::max(1, static_cast<int>(bars[i].Length * barRoom));
    const RECT bar{barLeft, top + inset, barLeft + length, top + row - inset};
    // Only a last bar with this exact label gets the dim colour.
    const bool other = i + 1 == bars.size() && bars[i].Label == "Other";
    FillRect(dc, &bar, other ? otherBrush.get() : barBrush.get());
    drawText(dc, figures[i], RECT{bar.right + gap, top, width, top + row}, DT_LEFT);
  }
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK chartProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bars = reinterpret_cast<std::vector<ShareBar>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      // The break leads on to DefWindowProcW, whose TRUE lets the creation continue.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::vector<ShareBar>()));
      break;
    case WM_NCDESTROY:
      delete bars;
      // Messages after this find null instead of the deleted vector.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (bars) paint(window, dc, *bars);
      // BeginPaint and EndPaint run even without bars, since an update region left invalid would
      // bring WM_PAINT again and again.
      EndPaint(window, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void registerClass(HINSTANCE instance) {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = chartProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kChartClass;
  // Bar lengths depend on the width, so a resize must repaint the whole window, not just the
  // uncovered strip.
  wc.style = CS_HREDRAW | CS_VREDRAW;
  // After a failure the flag stays false and the next chart tries again.
  registered = RegisterClassExW(&wc) != 0;
}

}  // namespace

HWND newShareChart(HWND parent, HINSTANCE instance, int id) {
  registerClass(instance);
  // Created with no size; the caller has to place it.
  return CreateWindowExW(0, kChartClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void setShareBars(HWND chart, std::vector<ShareBar> bars) {
  auto* held = reinterpret_cast<std::vector<ShareBar>*>(GetWindowLongPtrW(chart, GWLP_USERDATA));
  if (!held) return;
  *held = std::move(bars);
  InvalidateRect(chart, nullptr, FALSE);
}

int shareChartHeight(size_t bars) {
  // Must match paint's layout: scaled(4) above the rows and as much below, so 3 bars take 8 + 3 *
  // 22 = 74 unscaled.
  return scaled(8) + static_cast<int>(bars) * rowHeight();
}

}  // namespace app
