#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bit>

#include "platform/process.h"
#include "platform/winhandles.h"

namespace platform {

int processID() {
  return static_cast<int>(GetCurrentProcessId());
}

bool processRunning(int pid) {
  if (pid <= 0) return false;
  const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to look at
  DWORD code = 0;
  return GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

// Handles, sockets among them, have no per-process limit that a sort could reach.
std::size_t raiseOpenFileLimit() {
  return 0;
}

long long threadID() {
  return static_cast<long long>(GetCurrentThreadId());
}

namespace {

// HeapOptimizeResources (Windows 8.1 and later; the MinGW headers do not name it): the heap decommits free
// memory early, and a call compacts the heaps of the process at once.
constexpr int kHeapOptimizeResources = 3;
struct HeapOptimizeResourcesInformation {
  DWORD Version = 1;
  DWORD Flags = 0;
};

void optimizeHeapResources() {
  HeapOptimizeResourcesInformation info;
  HeapSetInformation(nullptr, std::bit_cast<HEAP_INFORMATION_CLASS>(kHeapOptimizeResources), &info, sizeof info);
}

}  // namespace

// The process heap is one heap for all threads already; it is told to give free memory back early.
void tuneHeapForWorkers() {
  optimizeHeapResources();
}

void releaseFreeMemory() {
  HeapCompact(GetProcessHeap(), 0);
  optimizeHeapResources();
}

}  // namespace platform
