/*
 * Fills a buffer from the system's preferred random generator, piece by piece, and stops at the
 * first piece that fails.
 */
#include "platform/random.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

namespace platform {

base::Result<void> randomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The length parameter is a 32-bit ULONG, so the size is capped before the cast: 2.5 MiB is
    // asked for as 1 MiB, 1 MiB and 0.5 MiB.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 20));
    NTSTATUS st = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st != 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "BCryptGenRandom failed: 0x%08lx", static_cast<unsigned long>(st));
      return base::fail(buf);
    }
    done += chunk;
  }
  return {};
}

}  // namespace platform
