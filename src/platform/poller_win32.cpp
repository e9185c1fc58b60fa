#include "platform/poller.h"

namespace platform {

// The sockets of this platform wait through event objects, which a readiness loop cannot watch beside
// them; the resolver waits on each socket in a thread of its own here.
struct Poller::Impl {};

Poller::Poller(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Poller::Poller(Poller&&) noexcept = default;
Poller& Poller::operator=(Poller&&) noexcept = default;
Poller::~Poller() = default;

NetResult<Poller> Poller::create() {
  return std::unexpected(NetError{false, "no event loop for sockets on this platform"});
}

NetResult<void> Poller::watch(const Socket&, std::uint64_t) {
  return std::unexpected(NetError{false, "no event loop for sockets on this platform"});
}

void Poller::forget(const Socket&) {}

NetResult<void> Poller::wait(std::vector<std::uint64_t>& ready, std::optional<std::chrono::milliseconds>) {
  ready.clear();
  return std::unexpected(NetError{false, "no event loop for sockets on this platform"});
}

void Poller::wake() {}

}  // namespace platform
