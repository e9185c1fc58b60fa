// The socket operations built on the others, the same on every system.

#include "platform/net.h"

namespace platform {

NetResult<void> Socket::recvFull(std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = recv(buf.subspan(done));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(NetError{false, opName("read") + ": unexpected EOF"});
    done += *n;
  }
  return {};
}

}  // namespace platform
