#pragma once
// Where the main window first opens: its own size and position where they fit in the work area of the
// monitor it opens on, else moved and, where it is larger than the work area, cut to it. Pure functions;
// any thread.

namespace app {

struct ScreenBox {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenBox&) const = default;
};

// The window's box in the work area: each side no larger than the work area, the wanted position moved
// just far enough left or up for the window to end inside it. An empty work area (none known) leaves the
// wanted box.
ScreenBox fitInWorkArea(const ScreenBox& wanted, const ScreenBox& work);

// The smallest size the user may make the window: the minimum, unless the work area is smaller.
int minimumFor(int minimum, int workSize);

}  // namespace app
