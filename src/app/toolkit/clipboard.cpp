/*
 * Places a text on the clipboard. Conversion and copying come before the clipboard is opened, so a
 * failure there leaves its content untouched.
 */
#include "app/toolkit/clipboard.h"

#include <windows.h>

#include <cstring>

#include "app/shell/app_state.h"
#include "app/toolkit/controls.h"
#include "platform/winhandles.h"

namespace app {

bool copyToClipboard(std::string_view text) {
  if (text.empty()) return false;
  const auto wide = u16(text);
  if (!wide) return false;
  const size_t bytes = (wide->size() + 1) * sizeof(wchar_t);
  // The clipboard takes movable memory only. The size includes the terminating zero: "abc" needs 8
  // bytes.
  platform::UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return false;
  void* locked = GlobalLock(memory.get());
  if (!locked) return false;
  std::memcpy(locked, wide->c_str(), bytes);
  GlobalUnlock(memory.get());
  const platform::OpenClipboardScope clipboard(mainWindow());
  if (!clipboard || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory.get())) return false;
  (void)memory.release();  // the clipboard owns the memory now
  return true;
}

}  // namespace app
