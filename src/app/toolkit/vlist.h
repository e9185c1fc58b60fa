#pragma once
// The virtual list: a report-view list control with owner data. The control stores no rows; it asks the
// list's cell function for the text of each visible cell. Lists are registered by handle for the life of
// the process, so that the main window can route their notifications and recolour them all.
// User-interface thread only.

#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct vcol {
  std::string title;
  int width = 100;     // pixels at 96 dpi
  bool right = false;  // right-aligned
  bool fill = false;   // takes the remaining width (fitFill)
};

struct vlist {
  HWND h = nullptr;
  std::vector<vcol> cols;
  std::function<std::string(int row, int col)> cell;
  std::function<void(int row)> dbl;   // optional: a double click on a row
  std::function<void(int vk)> onKey;  // optional: a key pressed in the list
  int count = 0;                      // the row count the control was last told
  std::vector<int> placed;            // each column's width as the program last set it
  std::vector<bool> userSized;        // columns whose divider the user has moved since
  bool painting = false;              // within the control's paint cycle (a right-aligned first column)

  // List background and text colours from the current theme; redraws.
  void applyColors();
  // Tells the control a new row count (nothing when unchanged and not forced) keeping the scroll position.
  void setCount(int newCount, bool force = false);
  // Redraws every visible cell without changing the count.
  void refresh();
  // The first selected row, or -1 (also when it is not below count).
  int selected() const;
  // Gives the last fill column what is left of width after the other columns and a scroll bar, unless
  // the user has sized it.
  void fitFill(int width);
  // The width of each column that the user has sized (dragged or double-clicked its divider) since the
  // program set it; none for the others. A column the user sized keeps that width for the life of the
  // process: setColumnWidths and fitFill leave it alone.
  std::vector<std::optional<int>> userWidths();
  // Sets the widths of the first widths.size() columns, except those the user has sized.
  void setColumnWidths(std::span<const int> widths);
  // The width in pixels that a text takes in the list's font.
  int textWidth(std::string_view text) const;
};

// Creates the list at (0, 0), 100 x 100, with the columns (widths scaled), registers it and colours it. A
// right-aligned first column is drawn right-aligned too (a list view otherwise draws its first column
// left-aligned whatever it is asked).
// The returned list lives as long as the process.
vlist& newVList(HWND parent, HINSTANCE instance, int id, std::vector<vcol> columns,
                std::function<std::string(int row, int col)> cell);

// Every WM_NOTIFY of the main window: text requests, key presses, double clicks and the custom draw of
// registered lists (a right-aligned first column, the dark theme's colours and grid lines). The value the
// notification asks for (0 for most).
LRESULT handleListViewNotify(const NMHDR* header);

// Copies text into a text request's buffer, cut to its capacity less one and terminated; a text with an
// embedded zero leaves the buffer as it is.
void writeDispText(NMLVDISPINFOW* request, std::string_view text);

// applyColors of every registered list.
void applyColorsToAllLists();

// Every registered list's column widths (the user's own included) from one screen scale to another.
void rescaleAllLists(int fromDPI, int toDPI);

}  // namespace app
