#pragma once
// A picture of shares: one horizontal bar per row, its name on the left, the bar as long as its share of
// the longest, and its figures after it, drawn in the current theme at the screen's scale. The window owns
// a copy of its bars. User-interface thread only.

#include <windows.h>

#include <vector>

#include "app/model/summary_view.h"

namespace app {

// A new, empty chart: a visible child of parent with the control id given.
HWND newShareChart(HWND parent, HINSTANCE instance, int id);

// Replaces the bars and repaints.
void setShareBars(HWND chart, std::vector<ShareBar> bars);

// The height that shows n bars whole at the current scale.
int shareChartHeight(size_t bars);

}  // namespace app
