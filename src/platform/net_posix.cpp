/*
 * Gives the caller blocking UDP and TCP operations on top of a non-blocking Linux socket. Opening
 * turns the address into a peer and creates the descriptors; connecting, sending and receiving
 * then try the system call and turn to waitFor when it would block, except that a UDP read after a
 * send waits first. waitFor polls the socket together with an eventfd, bounded by the deadline.
 * Waking sets a flag and makes the eventfd readable, and neither is cleared here, so later waits
 * end in a timeout too.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/net.h"
#include "platform/net_common.h"

namespace platform {
namespace {

using Clock = Socket::Clock;

// ETIMEDOUT, the system itself giving up on the peer, sets the same flag as a passed deadline, so
// a caller has one field to test for both.
std::unexpected<NetError> sysFail(const std::string& op, int err) {
  return std::unexpected(NetError{err == ETIMEDOUT, op + ": " + std::strerror(err)});
}
std::unexpected<NetError> timeoutFail(const std::string& op) {
  return std::unexpected(NetError{true, op + ": i/o timeout"});
}

// Fills peer from a numeric IPv4 or IPv6 host and a port of digits; false for anything else.
bool numericPeer(const detail::HostPort& hp, sockaddr_storage& peer, socklen_t& len) {
  const auto port = detail::numericPort(hp.port);
  if (!port) return false;
  // Zeroing first leaves the fields not set below, such as the IPv6 scope id, at 0.
  peer = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
  if (::inet_pton(AF_INET, hp.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(*port);
    len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
  if (::inet_pton(AF_INET6, hp.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(*port);
    len = sizeof(sockaddr_in6);
    return true;
  }
  // A host with a scope, such as fe80::1%eth0, fails both parses and is left to getaddrinfo.
  peer = {};
  return false;
}

}  // namespace

// The wake-up is an eventfd polled beside the socket, so a blocked wait ends the moment it is written.
struct Socket::Impl : detail::SocketState {
  int fd = -1;
  int wakeFd = -1;
  sockaddr_storage peer{};
  socklen_t peerLen = 0;
  bool awaitingAnswer = false;  // UDP: a datagram was sent and no read has been tried since

  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Waits until fd is ready for `events`; false with the error when the deadline passes or a wake-up came.
  NetResult<void> waitFor(short events, const char* op) {
    while (true) {
      if (woken.load()) return timeoutFail(opName(op));
      const auto left = waitMs();
      // waitMs rounds up, so with 0.3 ms left the poll still gets 1 ms instead of spinning at 0.
      // Without a deadline left is nullopt, which does not equal 0, and becomes poll's -1 for no
      // limit.
      if (left == 0) return timeoutFail(opName(op));
      const int timeoutMs = left ? static_cast<int>(*left) : -1;
      pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
      int n = ::poll(fds, 2, timeoutMs);
      // When the time runs out poll returns 0 and no branch below matches; the loop goes round and
      // the deadline check above decides.
      if (n < 0) {
        if (errno == EINTR) continue;
        return sysFail(opName(op), errno);
      }
      // Tested before the socket, so a wake-up wins when both are ready in the same poll.
      if (fds[1].revents != 0) return timeoutFail(opName(op));
      // Any bit ends the wait, POLLERR and POLLHUP included, because the caller's next system call
      // picks up the error or the end of the stream.
      if (fds[0].revents != 0) return {};
    }
  }
};

Socket::Socket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Socket::Socket(Socket&&) noexcept = default;
Socket& Socket::operator=(Socket&&) noexcept = default;
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
Socket::~Socket() = default;

NetResult<Socket> Socket::open(Kind kind, std::string_view address) {
  std::string op = std::string("dial ") + (kind == Kind::UDP ? "udp " : "tcp ") + std::string(address);
  auto hp = detail::splitHostPort(address);
  if (!hp) return std::unexpected(NetError{false, op + ": missing port in address"});
  const int type = kind == Kind::UDP ? SOCK_DGRAM : SOCK_STREAM;
  auto impl = std::make_unique<Impl>();
  impl->kind = kind;
  impl->peerText = std::string(address);
  // A numeric address with a numeric port (every configured server) is read directly; the resolver
  // library is kept for the rest (service names as ports).
  if (!numericPeer(*hp, impl->peer, impl->peerLen)) {
    addrinfo hints{};
    // AI_NUMERICHOST rules out a DNS lookup, so a host name fails here instead of blocking past
    // any deadline.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = type;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &found);
    if (rc != 0) return std::unexpected(NetError{false, op + ": " + ::gai_strerror(rc)});
    std::memcpy(&impl->peer, found->ai_addr, found->ai_addrlen);
    impl->peerLen = found->ai_addrlen;
    ::freeaddrinfo(found);
  }
  const int family = impl->peer.ss_family;

  impl->fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl->fd < 0) return sysFail(op + ": socket", errno);
  impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // On this return impl's destructor closes the socket opened above; errno is read before that
  // happens.
  if (impl->wakeFd < 0) return sysFail(op + ": eventfd", errno);
  return Socket(std::move(impl));
}

void Socket::setDeadline(Clock::time_point deadline) {
  impl_->deadline = deadline;
}

void Socket::wake() {
  // The flag stops an operation before its next system call. The eventfd ends a poll under way,
  // and also one entered just after the flag was tested.
  impl_->woken = true;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->wakeFd, &one, sizeof one);
}

bool Socket::woken() const {
  return impl_->woken.load();
}

NetResult<void> Socket::connect() {
  Impl& s = *impl_;
  if (s.woken) return timeoutFail(s.opName("dial"));
  int rc = ::connect(s.fd, reinterpret_cast<const sockaddr*>(&s.peer), s.peerLen);
  if (rc == 0) return {};
  if (errno != EINPROGRESS) return sysFail(s.opName("dial"), errno);
  if (auto w = s.waitFor(POLLOUT, "dial"); !w) return w;
  // Writability only says that the handshake is over; SO_ERROR tells how it ended, for example
  // with ECONNREFUSED.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return sysFail(s.opName("dial"), errno);
  if (err != 0) return sysFail(s.opName("dial"), err);
  return {};
}

NetResult<void> Socket::send(std::span<const std::uint8_t> data) {
  Impl& s = *impl_;
  std::size_t done = 0;
  // The test comes last, so empty data still reaches send once, which for UDP is an empty
  // datagram. After a partial TCP send the loop resumes at done: if 400 of 1000 bytes were taken,
  // the next call offers 600.
  do {
    if (s.woken) return timeoutFail(s.opName("write"));
    ssize_t n = ::send(s.fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return sysFail(s.opName("write"), errno);
    if (auto w = s.waitFor(POLLOUT, "write"); !w) return w;
  } while (done < data.size());
  s.awaitingAnswer = true;
  return {};
}

NetResult<std::size_t> Socket::recv(std::span<std::uint8_t> buf) {
  Impl& s = *impl_;
  // Right after a datagram went out its answer cannot be there yet: wait before the first read.
  if (s.kind == Kind::UDP && s.awaitingAnswer) {
    // Waiting first saves a recv that would most likely return EAGAIN; if a datagram is already
    // queued, the poll returns at once.
    s.awaitingAnswer = false;
    if (auto w = s.waitFor(POLLIN, "read"); !w) return std::unexpected(w.error());
  }
  while (true) {
    if (s.woken) return timeoutFail(s.opName("read"));
    ssize_t n = ::recv(s.fd, buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return sysFail(s.opName("read"), errno);
    if (auto w = s.waitFor(POLLIN, "read"); !w) return std::unexpected(w.error());
  }
}

NetResult<std::optional<std::size_t>> Socket::tryRecv(std::span<std::uint8_t> buf) {
  Impl& s = *impl_;
  while (true) {
    ssize_t n = ::recv(s.fd, buf.data(), buf.size(), MSG_DONTWAIT);
    // A 0 here is an empty datagram, distinct from the nullopt below for nothing waiting.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    return sysFail(s.opName("read"), errno);
  }
}

void Socket::setReceiveBuffer(int bytes) {
  ::setsockopt(impl_->fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

std::intptr_t Socket::handle() const {
  return impl_->fd;
}

std::string Socket::opName(const char* op) const {
  return impl_->opName(op);
}

}  // namespace platform
