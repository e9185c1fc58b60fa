#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h.
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "platform/poller.h"
#include "platform/wintext.h"

namespace platform {
namespace {

std::unexpected<NetError> sysFail(const char* op, int err) {
  return std::unexpected(NetError{false, std::string(op) + ": " + systemErrorText(static_cast<unsigned long>(err))});
}

// What reports a socket: a datagram, or an error (a connected UDP socket's port-unreachable) that its next
// read gives. POLLNVAL too, so that a socket closed while watched ends in its read's error, not in a loop
// of empty waits.
constexpr SHORT kReported = POLLRDNORM | POLLERR | POLLHUP | POLLNVAL;

}  // namespace

// WSAPoll over the watched sockets and a wake-up socket: a loopback UDP socket connected to itself, so a
// wake-up is a datagram that any thread may send. The socket's own event objects play no part here.
struct Poller::Impl {
  bool winsockStarted = false;
  SOCKET wakeSocket = INVALID_SOCKET;
  std::vector<WSAPOLLFD> fds;         // fds[0] is the wake-up socket
  std::vector<std::uint64_t> tokens;  // beside fds
  std::unordered_map<SOCKET, std::size_t> indexOf;

  ~Impl() {
    if (wakeSocket != INVALID_SOCKET) ::closesocket(wakeSocket);
    if (winsockStarted) ::WSACleanup();
  }
};

Poller::Poller(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Poller::Poller(Poller&&) noexcept = default;
Poller& Poller::operator=(Poller&&) noexcept = default;
Poller::~Poller() = default;

NetResult<Poller> Poller::create() {
  auto impl = std::make_unique<Impl>();
  WSADATA data;
  if (int err = ::WSAStartup(MAKEWORD(2, 2), &data); err != 0) return sysFail("WSAStartup", err);
  impl->winsockStarted = true;

  const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return sysFail("wake-up socket", ::WSAGetLastError());
  impl->wakeSocket = s;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof self;
  u_long nonBlocking = 1;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
      ::ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking) != 0)
    return sysFail("wake-up socket", ::WSAGetLastError());
  impl->fds.push_back(WSAPOLLFD{s, POLLRDNORM, 0});
  impl->tokens.push_back(0);
  return Poller(std::move(impl));
}

NetResult<void> Poller::watch(const Socket& socket, std::uint64_t token) {
  Impl& p = *impl_;
  const auto s = static_cast<SOCKET>(socket.handle());
  if (!p.indexOf.try_emplace(s, p.fds.size()).second)
    return std::unexpected(NetError{false, "watch: the socket is watched already"});
  p.fds.push_back(WSAPOLLFD{s, POLLRDNORM, 0});
  p.tokens.push_back(token);
  return {};
}

void Poller::forget(const Socket& socket) {
  Impl& p = *impl_;
  const auto found = p.indexOf.find(static_cast<SOCKET>(socket.handle()));
  if (found == p.indexOf.end()) return;
  const std::size_t at = found->second;
  p.indexOf.erase(found);
  if (at != p.fds.size() - 1) {
    p.fds[at] = p.fds.back();
    p.tokens[at] = p.tokens.back();
    p.indexOf[p.fds[at].fd] = at;
  }
  p.fds.pop_back();
  p.tokens.pop_back();
}

NetResult<void> Poller::wait(std::vector<std::uint64_t>& ready, std::optional<std::chrono::milliseconds> timeout) {
  ready.clear();
  Impl& p = *impl_;
  INT ms = -1;
  if (timeout) ms = static_cast<INT>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, 1'000'000'000));
  const int n = ::WSAPoll(p.fds.data(), static_cast<ULONG>(p.fds.size()), ms);
  if (n == SOCKET_ERROR) return sysFail("WSAPoll", ::WSAGetLastError());
  if (n == 0) return {};
  if (p.fds[0].revents & kReported) {
    std::array<char, 64> drain;
    while (::recv(p.wakeSocket, drain.data(), static_cast<int>(drain.size()), 0) >= 0) {
    }
  }
  for (std::size_t i = 1; i < p.fds.size(); ++i)
    if (p.fds[i].revents & kReported) ready.push_back(p.tokens[i]);
  return {};
}

void Poller::wake() {
  // A full buffer fails the send, and leaves a wake-up waiting all the same.
  const char one = 1;
  ::send(impl_->wakeSocket, &one, 1, 0);
}

}  // namespace platform
