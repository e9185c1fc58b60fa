/*
 * Gives the caller blocking UDP and TCP operations on top of a non-blocking Winsock socket.
 * Opening resolves the address, creates the socket and ties it to an event object; each blocking
 * operation then makes its call first and enters waitFor only on WSAEWOULDBLOCK. waitFor sleeps on
 * the socket's event and the wake-up event together, with the deadline as limit, and the operation
 * retries its call afterwards. Waking sets a flag and the wake-up event, and nothing here resets
 * either, so the socket's later waits fail as well.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/net.h"
#include "platform/net_common.h"
#include "platform/wintext.h"

namespace platform {
namespace {

using Clock = Socket::Clock;

void startWinsock() {
  // Winsock must be started before any other call to it. call_once lets the first open do this,
  // while others that arrive at the same time wait until it is done.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::unexpected<NetError> sysFail(const std::string& op, int err) {
  return std::unexpected(NetError{err == WSAETIMEDOUT, op + ": " + systemErrorText(static_cast<unsigned long>(err))});
}
std::unexpected<NetError> timeoutFail(const std::string& op) {
  return std::unexpected(NetError{true, op + ": i/o timeout"});
}

}  // namespace

// The socket is put in event-select mode; a wait covers its event and a manual-reset wake-up event, so
// a blocked operation ends the moment wake() sets the latter.
struct Socket::Impl : detail::SocketState {
  SOCKET fd = INVALID_SOCKET;
  WSAEVENT netEvent = WSA_INVALID_EVENT;
  HANDLE wakeEvent = nullptr;
  sockaddr_storage peer{};
  int peerLen = 0;

  ~Impl() {
    // The socket goes first, which ends its tie to netEvent before that event is closed.
    if (fd != INVALID_SOCKET) ::closesocket(fd);
    if (netEvent != WSA_INVALID_EVENT) ::WSACloseEvent(netEvent);
    if (wakeEvent) ::CloseHandle(wakeEvent);
  }

  // Waits for a network event (or the deadline, or a wake-up); returns the network event's error, if any.
  NetResult<void> waitFor(long wanted, int wantedBit, const char* op) {
    while (true) {
      if (woken.load()) return timeoutFail(opName(op));
      const auto left = waitMs();
      if (left == 0) return timeoutFail(opName(op));
      // waitMs gives at most 1,000,000,000, well below WSA_INFINITE, so a far deadline cannot turn
      // into an endless wait; it is waited for in several rounds.
      const DWORD timeoutMs = left ? static_cast<DWORD>(*left) : WSA_INFINITE;
      WSAEVENT events[2] = {netEvent, wakeEvent};
      DWORD r = ::WSAWaitForMultipleEvents(2, events, FALSE, timeoutMs, FALSE);
      if (r == WSA_WAIT_TIMEOUT) continue;  // the deadline check above decides
      // When both events are set the lower index is returned, so the network event is handled
      // first; the wake-up is then noticed by the check of woken at the next round or call.
      if (r == WSA_WAIT_EVENT_0 + 1) return timeoutFail(opName(op));
      if (r != WSA_WAIT_EVENT_0) return sysFail(opName(op), ::WSAGetLastError());
      WSANETWORKEVENTS ne{};
      // This call both reads the recorded events and resets netEvent. The event is manual-reset,
      // so without it every later wait would return at once.
      if (::WSAEnumNetworkEvents(fd, netEvent, &ne) != 0) return sysFail(opName(op), ::WSAGetLastError());
      // Events nobody asked for are dropped and the wait goes on: an FD_WRITE recorded during a
      // read, say. Nothing is lost by this, since a later send makes its call before it waits.
      if (ne.lNetworkEvents & wanted) {
        int err = ne.iErrorCode[wantedBit];
        if (err != 0) return sysFail(opName(op), err);
        return {};
      }
      if (ne.lNetworkEvents & FD_CLOSE) return {};  // the next call reports the end or the error
    }
  }
};

Socket::Socket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving hands over the Impl and leaves the source with none, so a moved-from Socket may only be
// destroyed or assigned to; the other methods dereference impl_.
Socket::Socket(Socket&&) noexcept = default;
Socket& Socket::operator=(Socket&&) noexcept = default;
Socket::~Socket() = default;

NetResult<Socket> Socket::open(Kind kind, std::string_view address) {
  startWinsock();
  std::string op = std::string("dial ") + (kind == Kind::UDP ? "udp " : "tcp ") + std::string(address);
  auto hp = detail::splitHostPort(address);
  if (!hp) return std::unexpected(NetError{false, op + ": missing port in address"});
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = kind == Kind::UDP ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &found);
  // On Windows getaddrinfo returns a Winsock error code, so the system's text fits it and no
  // gai_strerror is needed.
  if (rc != 0) return sysFail(op, rc);
  auto impl = std::make_unique<Impl>();
  impl->kind = kind;
  impl->peerText = std::string(address);
  std::memcpy(&impl->peer, found->ai_addr, found->ai_addrlen);
  impl->peerLen = static_cast<int>(found->ai_addrlen);
  // Copied out, like the address above, because found is freed before the socket is created.
  int family = found->ai_family;
  ::freeaddrinfo(found);

  impl->fd = ::WSASocketW(family, hints.ai_socktype, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (impl->fd == INVALID_SOCKET) return sysFail(op + ": socket", ::WSAGetLastError());
  impl->netEvent = ::WSACreateEvent();
  impl->wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (impl->netEvent == WSA_INVALID_EVENT || !impl->wakeEvent)
    return sysFail(op + ": event", static_cast<int>(::GetLastError()));
  // Event-select mode also makes the socket non-blocking.
  if (::WSAEventSelect(impl->fd, impl->netEvent, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0)
    return sysFail(op + ": WSAEventSelect", ::WSAGetLastError());
  return Socket(std::move(impl));
}

void Socket::setDeadline(Clock::time_point deadline) {
  impl_->deadline = deadline;
}

void Socket::wake() {
  // The flag is set before the event, so a thread released by the event finds it set at its next
  // check.
  impl_->woken = true;
  ::SetEvent(impl_->wakeEvent);
}

bool Socket::woken() const {
  return impl_->woken.load();
}

NetResult<void> Socket::connect() {
  Impl& s = *impl_;
  if (s.woken) return timeoutFail(s.opName("dial"));
  // For UDP this only records the peer and finishes at once; a TCP handshake goes on in the
  // background and reports through FD_CONNECT.
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&s.peer), s.peerLen) == 0) return {};
  int err = ::WSAGetLastError();
  if (err != WSAEWOULDBLOCK) return sysFail(s.opName("dial"), err);
  // The outcome arrives as FD_CONNECT's error code, which waitFor turns into the failure, so no
  // SO_ERROR query follows.
  return s.waitFor(FD_CONNECT, FD_CONNECT_BIT, "dial");
}

NetResult<void> Socket::send(std::span<const std::uint8_t> data) {
  Impl& s = *impl_;
  std::size_t done = 0;
  do {
    if (s.woken) return timeoutFail(s.opName("write"));
    // Winsock takes an int length, so a large size_t has to be cut. TCP data of 2.5 MiB is offered
    // as 1 MiB, 1 MiB and 0.5 MiB if each call takes its whole chunk.
    int chunk = static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 20));
    int n = ::send(s.fd, reinterpret_cast<const char*>(data.data() + done), chunk, 0);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return sysFail(s.opName("write"), err);
    // FD_WRITE is recorded again only after a send has failed with WSAEWOULDBLOCK, so the failed
    // call must come before the wait.
    if (auto w = s.waitFor(FD_WRITE, FD_WRITE_BIT, "write"); !w) return w;
  } while (done < data.size());
  return {};
}

NetResult<std::size_t> Socket::recv(std::span<std::uint8_t> buf) {
  Impl& s = *impl_;
  while (true) {
    if (s.woken) return timeoutFail(s.opName("read"));
    int len = static_cast<int>(std::min<std::size_t>(buf.size(), 1 << 20));
    int n = ::recv(s.fd, reinterpret_cast<char*>(buf.data()), len, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    int err = ::WSAGetLastError();
    if (err == WSAEMSGSIZE) return buf.size();  // a datagram larger than the buffer is cut
    if (err != WSAEWOULDBLOCK) return sysFail(s.opName("read"), err);
    // FD_CLOSE counts as readable, because the next recv then returns the remaining bytes, 0 for
    // the end, or the error. A leftover FD_READ merely costs one more round.
    if (auto w = s.waitFor(FD_READ | FD_CLOSE, FD_READ_BIT, "read"); !w) return std::unexpected(w.error());
  }
}

NetResult<std::optional<std::size_t>> Socket::tryRecv(std::span<std::uint8_t> buf) {
  Impl& s = *impl_;
  int len = static_cast<int>(std::min<std::size_t>(buf.size(), 1 << 20));
  int n = ::recv(s.fd, reinterpret_cast<char*>(buf.data()), len, 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  int err = ::WSAGetLastError();
  if (err == WSAEMSGSIZE) return buf.size();
  // The socket is non-blocking from open on, so an empty queue shows up as this error and no
  // per-call flag is needed.
  if (err == WSAEWOULDBLOCK) return std::nullopt;
  return sysFail(s.opName("read"), err);
}

void Socket::setReceiveBuffer(int bytes) {
  ::setsockopt(impl_->fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

std::intptr_t Socket::handle() const {
  return static_cast<std::intptr_t>(impl_->fd);
}

std::string Socket::opName(const char* op) const {
  return impl_->opName(op);
}

}  // namespace platform
