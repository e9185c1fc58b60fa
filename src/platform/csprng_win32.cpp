/*
 * Fills the buffer from the system's preferred generator, in chunks because the call takes a
 * 32-bit length and a span may be longer.
 */
#include "platform/csprng.h"
#include "platform/utf16_win32.h"

#include <bcrypt.h>

namespace platform {

bool secureRandom(std::span<std::byte> out) {
  while (!out.empty()) {
    const ULONG chunk = out.size() > 0x10000000 ? 0x10000000u : static_cast<ULONG>(out.size());
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
      return false;
    out = out.subspan(chunk);
  }
  return true;
}

}  // namespace platform
