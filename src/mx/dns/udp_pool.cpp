#include "mx/dns/udp_pool.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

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
// Shards of at least this many sockets, at most kMaxShards of them.
constexpr std::size_t kSocketsPerShard = 64;
constexpr std::size_t kMaxShards = 16;

NetResult<Socket> openConnected(std::string_view server) {
  auto s = Socket::open(Socket::Kind::UDP, server);
  if (!s) return s;
  if (auto r = s->connect(); !r) return std::unexpected(r.error());
  s->setReceiveBuffer(kSocketReceiveBuffer);
  return s;
}

}  // namespace

std::size_t dnsSocketBudget(std::size_t limit) {
  if (limit == 0) return kMaxSockets;
  const std::size_t reserve = 256 + limit / 8;
  if (limit <= reserve + kDescriptorsPerSocket) return 1;
  return std::min(kMaxSockets, (limit - reserve) / kDescriptorsPerSocket);
}

struct UDPSocketPool::shard {
  struct idleSocket {
    std::string server;
    Socket socket;
    int uses;
  };
  explicit shard(std::size_t places) : max(places) {}
  NetResult<Lease> acquire(const Context& ctx, std::string_view server);
  void giveBack(Lease& lease);

  const std::size_t max;
  std::mutex mu;
  std::condition_variable room;
  std::vector<idleSocket> idle;  // guarded by mu
  std::size_t open = 0;          // sockets open, idle ones included; guarded by mu
};

UDPSocketPool::UDPSocketPool(std::size_t maxSockets) : max_(std::max<std::size_t>(1, maxSockets)) {
  const std::size_t n = std::clamp<std::size_t>(max_ / kSocketsPerShard, 1, kMaxShards);
  for (std::size_t i = 0; i < n; ++i) shards_.push_back(std::make_unique<shard>(max_ / n + (i < max_ % n ? 1 : 0)));
}

UDPSocketPool::~UDPSocketPool() = default;

UDPSocketPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_),
      socket_(std::move(other.socket_)),
      server_(std::move(other.server_)),
      uses_(other.uses_),
      reusable_(other.reusable_) {
  other.pool_ = nullptr;
}

UDPSocketPool::Lease::~Lease() {
  if (pool_) pool_->giveBack(*this);
}

NetResult<UDPSocketPool::Lease> UDPSocketPool::fresh(std::string_view server) {
  auto s = openConnected(server);
  if (!s) return std::unexpected(s.error());
  return Lease(nullptr, std::move(*s), std::string(server), 0);
}

NetResult<UDPSocketPool::Lease> UDPSocketPool::acquire(const Context& ctx, std::string_view server) {
  const std::size_t i = std::hash<std::thread::id>{}(std::this_thread::get_id()) % shards_.size();
  return shards_[i]->acquire(ctx, server);
}

NetResult<UDPSocketPool::Lease> UDPSocketPool::shard::acquire(const Context& ctx, std::string_view server) {
  std::optional<Socket> displaced;  // an idle socket of another server that gives up its place
  {
    std::unique_lock lock(mu);
    for (;;) {
      // The most recently used socket of this server first: it is the one most likely still warm.
      for (std::size_t i = idle.size(); i-- > 0;) {
        if (idle[i].server != server) continue;
        idleSocket found = std::move(idle[i]);
        if (i + 1 != idle.size()) idle[i] = std::move(idle.back());
        idle.pop_back();
        return Lease(this, std::move(found.socket), std::move(found.server), found.uses);
      }
      if (open < max) {
        ++open;
        break;
      }
      if (!idle.empty()) {
        displaced.emplace(std::move(idle.back().socket));
        idle.pop_back();
        break;
      }
      if (ctx.Done()) return std::unexpected(NetError{true, "dial udp " + std::string(server) + ": no socket free"});
      room.wait_for(lock, kFullPoll);
    }
  }
  displaced.reset();  // closed outside the lock
  auto s = openConnected(server);
  if (!s) {
    {
      std::lock_guard lock(mu);
      --open;
    }
    room.notify_one();
    return std::unexpected(s.error());
  }
  return Lease(this, std::move(*s), std::string(server), 0);
}

void UDPSocketPool::shard::giveBack(Lease& lease) {
  const int uses = lease.uses_ + 1;
  if (lease.reusable_ && uses < kQueriesPerSocket && !lease.socket_.woken()) {
    {
      std::lock_guard lock(mu);
      idle.push_back(idleSocket{std::move(lease.server_), std::move(lease.socket_), uses});
    }
    room.notify_one();
    return;
  }
  { Socket closing = std::move(lease.socket_); }
  {
    std::lock_guard lock(mu);
    --open;
  }
  room.notify_one();
}

}  // namespace mx
