#include "platform/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

base::Result<void> fromSystem(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(std::string("getrandom: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Small requests (a query identifier is two bytes, and a run sends hundreds of thousands) are served
// from a per-thread reserve filled from the system source, one call per 512 bytes rather than per query.
// Bytes are handed out once and wiped as they go.
struct reserve {
  std::array<std::uint8_t, 512> bytes{};
  std::size_t left = 0;
};
constexpr std::size_t kSmallRequest = 32;

}  // namespace

base::Result<void> randomBytes(std::span<std::uint8_t> out) {
  if (out.size() > kSmallRequest) return fromSystem(out);
  thread_local reserve r;
  if (r.left < out.size()) {
    if (auto f = fromSystem(r.bytes); !f) return f;
    r.left = r.bytes.size();
  }
  std::uint8_t* from = r.bytes.data() + (r.left - out.size());
  std::memcpy(out.data(), from, out.size());
  std::memset(from, 0, out.size());
  r.left -= out.size();
  return {};
}

}  // namespace platform
