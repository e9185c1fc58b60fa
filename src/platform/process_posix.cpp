#include <malloc.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

int processId() {
  return static_cast<int>(::getpid());
}

void shareHeapAcrossThreads() {
#ifdef M_ARENA_MAX
  // Four heaps: a sort's peak memory drops by an eighth, and its time does not change measurably.
  ::mallopt(M_ARENA_MAX, 4);
#endif
}

}  // namespace platform
