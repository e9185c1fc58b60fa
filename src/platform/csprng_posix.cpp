/*
 * Fills the buffer from getrandom, looping because a call may deliver fewer bytes than asked or be
 * interrupted.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/csprng.h"

namespace platform {

bool secureRandom(std::span<std::byte> out) {
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out = out.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace platform
