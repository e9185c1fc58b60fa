#include "app/toolkit/vlist.h"

#include <map>
#include <memory>

#include "app/model/toolkit_rules.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "app/toolkit/theme.h"

namespace app {

namespace {

std::map<HWND, std::unique_ptr<vlist>>& registry() {
  static std::map<HWND, std::unique_ptr<vlist>> lists;
  return lists;
}

vlist* registered(HWND h) {
  const auto it = registry().find(h);
  return it == registry().end() ? nullptr : it->second.get();
}

void redrawAll(HWND h) {
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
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
  count = newCount;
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
  ListView_SetColumnWidth(h, fillIndex, fillWidth(width, fixed, screenScale()));
}

vlist& newVList(HWND parent, HINSTANCE instance, int id, std::vector<vcol> columns,
                std::function<std::string(int, int)> cell) {
  constexpr DWORD style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_TABSTOP | WS_VSCROLL;
  HWND h = createCtrlEx(WS_EX_CLIENTEDGE, WC_LISTVIEWW, "", style, 0, 0, 100, 100, parent, id, instance);
  ListView_SetExtendedListViewStyle(h, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (size_t i = 0; i < columns.size(); ++i) {
    std::wstring title = u16(columns[i].title).value_or(std::wstring());
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.fmt = columns[i].right ? LVCFMT_RIGHT : LVCFMT_LEFT;
    col.cx = scaled(columns[i].width);
    col.pszText = title.data();
    col.iSubItem = static_cast<int>(i);
    ListView_InsertColumn(h, static_cast<int>(i), &col);
  }
  auto list = std::make_unique<vlist>();
  list->h = h;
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
      if (row >= 0 && row < list->count && list->cell) {
        writeDispText(request, list->cell(row, request->item.iSubItem));
      } else {
        writeDispText(request, "");
      }
      break;
    }
    case LVN_KEYDOWN:
      if (list->onKey) list->onKey(reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey);
      break;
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

void rescaleAllLists(int fromDpi, int toDpi) {
  if (fromDpi <= 0) return;
  for (auto& [h, list] : registry()) {
    for (int i = 0; i < static_cast<int>(list->cols.size()); ++i)
      ListView_SetColumnWidth(h, i, ListView_GetColumnWidth(h, i) * toDpi / fromDpi);
  }
}

}  // namespace app
