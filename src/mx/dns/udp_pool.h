#pragma once
// UDP sockets for the DNS queries of one resolver, kept open from one query to the next.
//
// Opening, binding and closing a socket for every query cost more than the query itself. A socket of the
// pool serves one query at a time, stays connected to one server (the system then delivers that server's
// datagrams only) and is closed after kQueriesPerSocket queries, so that the next socket gets a fresh
// source port that the system picks at random. Every query still has its own random ID, and a reply must
// carry that ID and the question asked. A socket whose query did not end with its reply (a time-out, a
// cancellation, a network error) is closed at once, so that a late or forged datagram to its port can
// never reach a later query.
//
// The pool also bounds the descriptors that lookups hold at once: at most `capacity()` sockets are open,
// leased and idle together, and a lease waits while all of them are in use, so that a large worker count
// queues its lookups instead of running the process out of descriptors. A large pool is split into shards
// by thread, each with its own lock and its share of the sockets, so that hundreds of workers taking and
// giving back a socket per query do not queue on one lock.
//
// Thread-safety: acquire may be called from any thread at once; a Lease belongs to the thread that took
// it. REQUIRES: every Lease ends before its pool.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mx/task/context.h"
#include "platform/net.h"

namespace mx {

inline constexpr int kQueriesPerSocket = 32;
// A socket carries one query at a time, so its buffer only ever holds that reply and whatever else
// reaches its port meanwhile (late duplicates, forgeries): room for dozens of the largest answers.
inline constexpr int kSocketReceiveBuffer = 64 * 1024;

class UDPSocketPool {
  struct shard;  // a lock, its idle sockets and its share of the places

 public:
  // At most maxSockets sockets open at once (at least one).
  explicit UDPSocketPool(std::size_t maxSockets);
  ~UDPSocketPool();
  UDPSocketPool(const UDPSocketPool&) = delete;
  UDPSocketPool& operator=(const UDPSocketPool&) = delete;

  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();  // gives the socket back to the pool, or closes it, and frees its place

    platform::Socket& socket() { return socket_; }
    // The query on the socket ended with its reply, so the socket may serve another query.
    void reusable() { reusable_ = true; }

   private:
    friend class UDPSocketPool;
    friend struct UDPSocketPool::shard;
    Lease(shard* pool, platform::Socket socket, std::string server, int uses)
        : pool_(pool), socket_(std::move(socket)), server_(std::move(server)), uses_(uses) {}
    shard* pool_;  // the shard it came from; null: a socket of its own, closed with the lease
    platform::Socket socket_;
    std::string server_;
    int uses_;
    bool reusable_ = false;
  };

  // A socket connected to server: an idle one of that server, else a new one as soon as there is room.
  // Fails with the socket's error, or with a time-out when ctx ends while the pool is full.
  platform::NetResult<Lease> acquire(const Context& ctx, std::string_view server);
  // A new socket connected to server that belongs to no pool.
  static platform::NetResult<Lease> fresh(std::string_view server);

  std::size_t capacity() const { return max_; }

 private:
  const std::size_t max_;
  std::vector<std::unique_ptr<shard>> shards_;
};

// How many DNS sockets fit in the process's limit on open descriptors (0: no limit). Each socket of the
// pool is counted with its wake-up handle and a TCP connection of the truncation fallback beside it; the
// rest of the limit stays for the run's files, DNS-over-HTTPS connections and the like.
std::size_t dnsSocketBudget(std::size_t descriptorLimit);

}  // namespace mx
