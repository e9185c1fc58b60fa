/*
 * Puts text on the clipboard as UTF-16 in a movable global block, filled before the clipboard is
 * opened.
 */
#include "app/toolkit/clipboard.h"

#include <windows.h>

#include <cstring>

#include "app/shell/app_state.h"
#include "app/toolkit/controls.h"

namespace app {

bool copyToClipboard(std::string_view text) {
  if (text.empty()) return false;
  const auto wide = u16(text);
  if (!wide) return false;
  // One extra unit holds the terminating zero that CF_UNICODETEXT requires: "abc" takes 4 units, 8
  // bytes.
  const size_t bytes = (wide->size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  void* locked = GlobalLock(memory);
  if (!locked) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(locked, wide->c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(mainWindow())) {
    GlobalFree(memory);
    return false;
  }
  // Ownership passes only when SetClipboardData succeeds; until then the block must be freed here.
  if (!EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
    GlobalFree(memory);
    CloseClipboard();
    return false;
  }
  CloseClipboard();  // the clipboard owns the memory now
  return true;
}

}  // namespace app
