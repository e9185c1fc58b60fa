/*
 * Waits on many sockets at once through one epoll instance. Each socket is registered with the
 * caller's token, which epoll hands back when the socket is readable or in error. An eventfd
 * registered beside them under a reserved token lets another thread end the wait; the wait reads
 * it empty and keeps its token out of the results.
 */
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "platform/poller.h"

namespace platform {
namespace {

std::unexpected<NetError> sysFail(const char* op, int err) {
  return std::unexpected(NetError{false, std::string(op) + ": " + std::strerror(err)});
}

// Marks the wake-up descriptor among the ready ones; tokens of sockets are the caller's.
constexpr std::uint64_t kWakeToken = ~std::uint64_t{0};

}  // namespace

struct Poller::Impl {
  int epfd = -1;
  int wakeFd = -1;
  ~Impl() {
    if (epfd >= 0) ::close(epfd);
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

Poller::Poller(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Poller::Poller(Poller&&) noexcept = default;
Poller& Poller::operator=(Poller&&) noexcept = default;
Poller::~Poller() = default;

NetResult<Poller> Poller::create() {
  auto impl = std::make_unique<Impl>();
  impl->epfd = ::epoll_create1(EPOLL_CLOEXEC);
  if (impl->epfd < 0) return sysFail("epoll_create1", errno);
  impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wakeFd < 0) return sysFail("eventfd", errno);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeToken;
  if (::epoll_ctl(impl->epfd, EPOLL_CTL_ADD, impl->wakeFd, &ev) != 0) return sysFail("epoll_ctl", errno);
  return Poller(std::move(impl));
}

NetResult<void> Poller::watch(const Socket& socket, std::uint64_t token) {
  epoll_event ev{};
  // Without EPOLLET the report is level-triggered: a socket with unread data is reported again by
  // the next wait. Errors and hang-ups are reported without being asked for.
  ev.events = EPOLLIN;
  ev.data.u64 = token;
  if (::epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, static_cast<int>(socket.handle()), &ev) != 0)
    return sysFail("epoll_ctl", errno);
  return {};
}

void Poller::forget(const Socket& socket) {
  ::epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, static_cast<int>(socket.handle()), nullptr);
}

NetResult<void> Poller::wait(std::vector<std::uint64_t>& ready, std::optional<std::chrono::milliseconds> timeout) {
  ready.clear();
  // One call returns at most 256 events. With 300 sockets ready the others stay pending for a
  // later call.
  std::array<epoll_event, 256> events;
  int ms = -1;
  // A negative timeout becomes 0, a check without blocking, since -1 would mean no limit; the
  // upper bound keeps the value within int.
  if (timeout) ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, 1'000'000'000));
  const int n = ::epoll_wait(impl_->epfd, events.data(), static_cast<int>(events.size()), ms);
  if (n < 0) {
    // A signal looks like an early timeout: success with ready empty.
    if (errno == EINTR) return {};
    return sysFail("epoll_wait", errno);
  }
  for (const epoll_event& ev : std::span(events).first(static_cast<std::size_t>(n))) {
    if (ev.data.u64 != kWakeToken) {
      ready.push_back(ev.data.u64);
      continue;
    }
    // Reading sets the eventfd's counter back to 0, so several wake-ups since the last wait end in
    // one. Left unread, it would make every later wait return at once.
    std::uint64_t count = 0;
    [[maybe_unused]] auto r = ::read(impl_->wakeFd, &count, sizeof count);
  }
  return {};
}

void Poller::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->wakeFd, &one, sizeof one);
}

}  // namespace platform
