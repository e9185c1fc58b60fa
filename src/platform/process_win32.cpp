#include "platform/process.h"
#include "platform/utf16_win32.h"

namespace platform {

int processId() {
  return static_cast<int>(GetCurrentProcessId());
}

}  // namespace platform
