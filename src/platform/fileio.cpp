/*
 * Completes the temporary file before the rename touches the target, and returns the error of
 * whichever step failed.
 */
#include "platform/fileio.h"

namespace platform {

IoResult<void> writeFileAtomic(std::string_view target, std::string_view bytes, std::string_view tmpPath) {
  if (auto w = writeFile(tmpPath, bytes); !w) {
    (void)removeFile(tmpPath);
    return w;
  }
  if (auto r = replaceFile(tmpPath, target); !r) {
    (void)removeFile(tmpPath);
    return r;
  }
  return {};
}

}  // namespace platform
