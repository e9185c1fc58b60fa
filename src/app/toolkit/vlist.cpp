#include "app/toolkit/vlist.h"

#include <map>
#include <memory>

#include "app/model/toolkit_rules.h"
#include "app/shell/screen.h"
#include "app/toolkit/control_theme.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/theme.h"

namespace app {

namespace {

// Each vlist sits in its own allocation, so the reference newVList returns stays valid while more
// lists are added.
std::map<HWND, std::unique_ptr<vlist>>& registry() {
  static std::map<HWND, std::unique_ptr<vlist>> lists;
  return lists;
}

vlist* registered(HWND h) {
  // A lookup with find leaves the map unchanged for a handle that is not registered; indexing
  // would add an empty entry.
  const auto it = registry().find(h);
  return it == registry().end() ? nullptr : it->second.get();
}

void redrawAll(HWND h) {
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

bool rightFirstColumn(const vlist& list) {
  return !list.cols.empty() && list.cols[0].right;
}

// A list view draws its first column's text left-aligned whatever the column's format says. For a
// right-aligned first column, the control paints the cell (its background and selection) without the
// text, which the text request leaves empty while the control paints; the text is drawn after it,
// right-aligned, in the colour the control chose for the cell.
LRESULT drawRightFirstColumn(vlist& list, NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      list.painting = true;
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_POSTPAINT:
      list.painting = false;
      return CDRF_DODEFAULT;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      return draw->iSubItem == 0 ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM: {
      const int row = static_cast<int>(draw->nmcd.dwItemSpec);
      if (draw->iSubItem != 0 || row < 0 || row >= list.count || !list.cell) break;
      RECT cell{};
      if (!ListView_GetSubItemRect(list.h, row, 0, LVIR_LABEL, &cell)) break;
      cell.right -= scaled(6);  // the margin the control keeps before a right-aligned text
      const std::wstring text = u16(list.cell(row, 0)).value_or(std::wstring());
      const int oldMode = SetBkMode(draw->nmcd.hdc, TRANSPARENT);
      DrawTextW(draw->nmcd.hdc, text.c_str(), static_cast<int>(text.size()), &cell,
                DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      SetBkMode(draw->nmcd.hdc, oldMode);
      break;
    }
    default:
      break;
  }
  return CDRF_DODEFAULT;
}

}  // namespace

void vlist::applyColors() {
  const themeColors& t = currentTheme();
  ListView_SetBkColor(h, t.listBg);
  ListView_SetTextBkColor(h, t.listBg);
  ListView_SetTextColor(h, t.listText);
  redrawAll(h);
}

void vlist::setCount(int newCount, bool force) {
  if (newCount == count && !force) return;
  // Stored before the redraw, which paints at once and makes the control request texts that are
  // checked against this count.
  count = newCount;
  // The flags stop the control from invalidating and scrolling by itself, so the redraw below is
  // what shows the change.
  ListView_SetItemCountEx(h, newCount, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  redrawAll(h);
}

void vlist::refresh() {
  redrawAll(h);
}

int vlist::selected() const {
  const int row = ListView_GetNextItem(h, -1, LVNI_SELECTED);
  return row >= 0 && row < count ? row : -1;
}

void vlist::fitFill(int width) {
  int fillIndex = -1;
  std::vector<int> fixed;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].fill) {
      fillIndex = static_cast<int>(i);
    } else {
      fixed.push_back(scaled(cols[i].width));
    }
  }
  if (fillIndex < 0) return;
  std::vector<int> widths = placed;
  widths[static_cast<size_t>(fillIndex)] = fillWidth(width, fixed, screenScale());
  setColumnWidths(widths);
}

std::vector<std::optional<int>> vlist::userWidths() {
  std::vector<std::optional<int>> out(placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    const int now = ListView_GetColumnWidth(h, static_cast<int>(i));
    // The program sets widths only through setColumnWidths: any other width is the user's.
    if (now != placed[i]) userSized[i] = true;
    if (userSized[i]) out[i] = now;
  }
  return out;
}

void vlist::setColumnWidths(std::span<const int> widths) {
  const std::vector<std::optional<int>> user = userWidths();
  for (size_t i = 0; i < widths.size() && i < placed.size(); ++i) {
    if (user[i] || widths[i] == placed[i]) continue;
    ListView_SetColumnWidth(h, static_cast<int>(i), widths[i]);
    placed[i] = ListView_GetColumnWidth(h, static_cast<int>(i));
  }
}

int vlist::textWidth(std::string_view text) const {
  const std::wstring wide = u16(text).value_or(std::wstring());
  return ListView_GetStringWidth(h, wide.c_str());
}

vlist& newVList(HWND parent, HINSTANCE instance, int id, std::vector<vcol> columns,
                std::function<std::string(int, int)> cell) {
  constexpr DWORD style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_TABSTOP | WS_VSCROLL;
  HWND h = createCtrlEx(WS_EX_CLIENTEDGE, WC_LISTVIEWW, "", style, 0, 0, 100, 100, parent, id, instance);
  ListView_SetExtendedListViewStyle(h, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  themeControl(h);  // the grid lines and the header follow the theme
  // A list view makes the column it inserts first left-aligned, header included; a column that becomes
  // the first when the one before it is deleted keeps its format. So a right-aligned first column goes in
  // behind a placeholder (its cells are drawn by drawRightFirstColumn).
  const bool rightFirst = !columns.empty() && columns[0].right;
  if (rightFirst) {
    LVCOLUMNW placeholder{};
    placeholder.mask = LVCF_WIDTH;
    ListView_InsertColumn(h, 0, &placeholder);
  }
  const int shift = rightFirst ? 1 : 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    std::wstring title = u16(columns[i].title).value_or(std::wstring());
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.fmt = columns[i].right ? LVCFMT_RIGHT : LVCFMT_LEFT;
    col.cx = scaled(columns[i].width);
    col.pszText = title.data();
    col.iSubItem = static_cast<int>(i);  // its index once the placeholder is gone
    ListView_InsertColumn(h, static_cast<int>(i) + shift, &col);
  }
  if (rightFirst) ListView_DeleteColumn(h, 0);
  auto list = std::make_unique<vlist>();
  list->h = h;
  for (size_t i = 0; i < columns.size(); ++i) list->placed.push_back(ListView_GetColumnWidth(h, static_cast<int>(i)));
  list->userSized.assign(columns.size(), false);
  list->cols = std::move(columns);
  list->cell = std::move(cell);
  vlist& ref = *list;
  registry()[h] = std::move(list);
  ref.applyColors();
  return ref;
}

void writeDispText(NMLVDISPINFOW* request, std::string_view text) {
  LVITEMW& item = request->item;
  if (!item.pszText || item.cchTextMax <= 0) return;
  const auto wide = u16(text);
  if (!wide) return;
  // One unit is kept for the terminator: a buffer of 260 takes at most 259 units of text.
  const size_t n = unitsThatFit(wide->size(), static_cast<size_t>(item.cchTextMax));
  wide->copy(item.pszText, n);
  item.pszText[n] = L'\0';
}

LRESULT handleListViewNotify(const NMHDR* header) {
  if (!header) return 0;
  vlist* list = registered(header->hwndFrom);
  if (!list) return 0;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      auto* request = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header));
      if (!(request->item.mask & LVIF_TEXT)) break;
      const int row = request->item.iItem;
      if (list->painting && request->item.iSubItem == 0) {
        writeDispText(request, "");  // drawn right-aligned by drawRightFirstColumn
      } else if (row >= 0 && row < list->count && list->cell) {
        writeDispText(request, list->cell(row, request->item.iSubItem));
      } else {
        writeDispText(request, "");
      }
      break;
    }
    case LVN_KEYDOWN:
      if (list->onKey) list->onKey(reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey);
      break;
    case NM_CUSTOMDRAW: {
      // The dark theme's colours and grid lines, and a right-aligned first column's text: each asks for
      // the stages it needs.
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(header));
      LRESULT result = rightFirstColumn(*list) ? drawRightFirstColumn(*list, draw) : CDRF_DODEFAULT;
      if (const auto dark = listCustomDraw(draw)) result |= *dark;
      return result;
    }
    case NM_DBLCLK:
      if (list->dbl) {
        if (const int row = list->selected(); row >= 0) list->dbl(row);
      }
      break;
    default:
      break;
  }
  return 0;
}

void applyColorsToAllLists() {
  for (auto& [h, list] : registry()) list->applyColors();
}

void rescaleAllLists(int fromDPI, int toDPI) {
  if (fromDPI <= 0) return;
  for (auto& [h, list] : registry()) {
    const std::vector<std::optional<int>> user = list->userWidths();
    for (size_t i = 0; i < list->placed.size(); ++i) {
      const int column = static_cast<int>(i);
      ListView_SetColumnWidth(h, column, ListView_GetColumnWidth(h, column) * toDPI / fromDPI);
      // A width the user set stays the user's, at the new scale.
      if (!user[i]) list->placed[i] = ListView_GetColumnWidth(h, column);
    }
  }
}

}  // namespace app
