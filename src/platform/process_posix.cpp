#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/process.h"

namespace platform {

int processID() {
  return static_cast<int>(::getpid());
}

bool processRunning(int pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::size_t raiseOpenFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // An unlimited hard limit is not a value every kernel takes for the soft one.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && lim.rlim_cur < (1u << 20)) {
      raised.rlim_cur = 1u << 20;
      (void)::setrlimit(RLIMIT_NOFILE, &raised);
    }
  });
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  return lim.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 30 : static_cast<std::size_t>(lim.rlim_cur);
}

long long threadID() {
  return static_cast<long long>(::syscall(SYS_gettid));
}

void releaseFreeMemory() {
  ::malloc_trim(0);
}

void tuneHeapForWorkers() {
#ifdef M_ARENA_MAX
  // Four heaps: a sort's peak memory drops by an eighth, and its time does not change measurably.
  ::mallopt(M_ARENA_MAX, 4);
#endif
#ifdef M_MMAP_THRESHOLD
  // Blocks of half a mebibyte and more are mapped on their own, so that freeing one (a read file, a part
  // of a list already sorted) gives the memory back at once; the default threshold rises to 32 MiB.
  ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
}

}  // namespace platform
