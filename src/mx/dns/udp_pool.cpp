#include "mx/dns/udp_pool.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace mx {
namespace {

using platform::NetError;
using platform::NetResult;
using platform::Socket;

constexpr std::size_t kDescriptorsPerSocket = 4;  // the socket, its wake-up, a TCP fallback and its wake-up
// Each socket holds a source port of its own: stay well inside the system's range of ports to pick from
// (28,232 on Linux, 16,384 on Windows by default), so that no lookup fails for want of a port.
constexpr std::size_t kMaxSockets = 12'000;
// While the pool is full a waiting lease looks at its context this often (a cancel ends the wait then).
constexpr auto kFullPoll = std::chrono::milliseconds(20);

NetResult<Socket> openConnected(std::string_view server) {
  auto s = Socket::open(Socket::Kind::UDP, server);
  if (!s) return s;
  if (auto r = s->connect(); !r) return std::unexpected(r.error());
  return s;
}

}  // namespace

std::size_t dnsSocketBudget(std::size_t limit) {
  if (limit == 0) return kMaxSockets;
  const std::size_t reserve = 256 + limit / 8;
  if (limit <= reserve + kDescriptorsPerSocket) return 1;
  return std::min(kMaxSockets, (limit - reserve) / kDescriptorsPerSocket);
}

UdpSocketPool::UdpSocketPool(std::size_t maxSockets) : max_(std::max<std::size_t>(1, maxSockets)) {}

UdpSocketPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_),
      socket_(std::move(other.socket_)),
      server_(std::move(other.server_)),
      uses_(other.uses_),
      reusable_(other.reusable_) {
  other.pool_ = nullptr;
}

UdpSocketPool::Lease::~Lease() {
  if (pool_) pool_->giveBack(*this);
}

NetResult<UdpSocketPool::Lease> UdpSocketPool::fresh(std::string_view server) {
  auto s = openConnected(server);
  if (!s) return std::unexpected(s.error());
  return Lease(nullptr, std::move(*s), std::string(server), 0);
}

NetResult<UdpSocketPool::Lease> UdpSocketPool::acquire(const Context& ctx, std::string_view server) {
  std::optional<Socket> displaced;  // an idle socket of another server that gives up its place
  {
    std::unique_lock lock(mu_);
    for (;;) {
      // The most recently used socket of this server first: it is the one most likely still warm.
      for (std::size_t i = idle_.size(); i-- > 0;) {
        if (idle_[i].server != server) continue;
        idleSocket found = std::move(idle_[i]);
        if (i + 1 != idle_.size()) idle_[i] = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(found.socket), std::move(found.server), found.uses);
      }
      if (open_ < max_) {
        ++open_;
        break;
      }
      if (!idle_.empty()) {
        displaced.emplace(std::move(idle_.back().socket));
        idle_.pop_back();
        break;
      }
      if (ctx.Done()) return std::unexpected(NetError{true, "dial udp " + std::string(server) + ": no socket free"});
      room_.wait_for(lock, kFullPoll);
    }
  }
  displaced.reset();  // closed outside the lock
  auto s = openConnected(server);
  if (!s) {
    {
      std::lock_guard lock(mu_);
      --open_;
    }
    room_.notify_one();
    return std::unexpected(s.error());
  }
  return Lease(this, std::move(*s), std::string(server), 0);
}

void UdpSocketPool::giveBack(Lease& lease) {
  const int uses = lease.uses_ + 1;
  if (lease.reusable_ && uses < kQueriesPerSocket && !lease.socket_.woken()) {
    {
      std::lock_guard lock(mu_);
      idle_.push_back(idleSocket{std::move(lease.server_), std::move(lease.socket_), uses});
    }
    room_.notify_one();
    return;
  }
  { Socket closing = std::move(lease.socket_); }
  {
    std::lock_guard lock(mu_);
    --open_;
  }
  room_.notify_one();
}

}  // namespace mx
