#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/process.h"

namespace platform {

int processId() {
  return static_cast<int>(GetCurrentProcessId());
}

// Handles, sockets among them, have no per-process limit that a sort could reach.
std::size_t raiseOpenFileLimit() {
  return 0;
}

// The process heap is one heap for all threads already.
void tuneHeapForWorkers() {}

}  // namespace platform
