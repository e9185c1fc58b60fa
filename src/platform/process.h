#pragma once
// The running process: its identifier, and how its heap serves many threads. Thread-safe.

namespace platform {

int processId();

// Caps the allocator's per-thread heaps for a program that runs hundreds of worker threads making small
// allocations: with one heap per busy thread, each keeps freed memory the others cannot reuse. Call once,
// before threads start. A no-op where the system heap is shared already.
void shareHeapAcrossThreads();

}  // namespace platform
