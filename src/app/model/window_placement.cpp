#include "app/model/window_placement.h"

#include <algorithm>

namespace app {

namespace {

// One axis: the size cut to the room, the position within [from, from + room - size].
void fitAxis(int& position, int& size, int from, int room) {
  size = std::min(size, room);
  position = std::clamp(position, from, from + room - size);
}

}  // namespace

ScreenBox fitInWorkArea(const ScreenBox& wanted, const ScreenBox& work) {
  ScreenBox box = wanted;
  if (work.width <= 0 || work.height <= 0) return box;
  fitAxis(box.left, box.width, work.left, work.width);
  fitAxis(box.top, box.height, work.top, work.height);
  return box;
}

int minimumFor(int minimum, int workSize) {
  return workSize > 0 ? std::min(minimum, workSize) : minimum;
}

}  // namespace app
