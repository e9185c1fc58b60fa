#include <unistd.h>

#include "platform/process.h"

namespace platform {

int processId() {
  return static_cast<int>(::getpid());
}

}  // namespace platform
