#pragma once
// The running process: its identifier, its limit on open files, and how its heap serves many threads.

#include <cstddef>

namespace platform {

int processID();

// Whether a process with this identifier runs now (another one may have taken the number of one that ended).
bool processRunning(int pid);

// Raises the soft limit on open descriptors as far as the hard limit allows (the first call; later calls
// only read it) and returns the soft limit then in force: sockets and files share it. 0 where the system
// sets no such limit for a process (Windows).
std::size_t raiseOpenFileLimit();

// The calling thread's identifier as the operating system numbers it.
long long threadID();

// Tunes the allocator for a program that runs hundreds of worker threads making small allocations and
// frees large blocks as it goes: few per-thread heaps (each keeps freed memory the others cannot reuse),
// and large blocks mapped on their own so that freeing them returns the memory. Call once, before threads
// start. A no-op where the system heap behaves so already.
void tuneHeapForWorkers();

// Hands memory that the heap holds but no allocation uses back to the system (after a large piece of work
// ends, such as a sort). Safe from any thread.
void releaseFreeMemory();

}  // namespace platform
