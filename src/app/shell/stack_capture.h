#pragma once
// Stack traces for the start-up log: the calling thread's, for failure reports, and every thread's, for
// the watchdog. Each frame is named by dbghelp (a system DLL) when it can, else as module+offset.
// Thread-safe; dbghelp's own calls are serialised inside.

#include <cstddef>
#include <string>

namespace app {

// The calling thread's stack, at most maxBytes of text.
std::string currentThreadTrace(size_t maxBytes);

// The stacks of all threads of the process, one block per thread (the caller's last), at most maxBytes of
// text. Each other thread is suspended only while its frames are walked (RtlVirtualUnwind, which allocates nothing, so
// a thread that holds the heap lock cannot block the walk); the frames are named after it runs again.
std::string allThreadStacks(size_t maxBytes);

}  // namespace app
