#include "mx/config/temp_name.h"

#include <atomic>
#include <cstdio>

#include "platform/process.h"

namespace mx {

namespace {
std::atomic<long long> tempCounter{0};
}

std::string uniqueTempPath(std::string_view target) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%d.%lld", platform::processID(), ++tempCounter);
  std::string path(target);
  return path += suffix;
}

}  // namespace mx
