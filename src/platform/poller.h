#pragma once
// Readiness of many sockets to one waiting thread: the core of an event loop.
//
// Lifetime: the Poller owns its system handles. A watched Socket is forgotten before it closes (a closed
// descriptor's number may come back as another socket's) and before the Poller ends.
// Thread-safety: watch, forget and wait belong to the loop's thread; wake may be called from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/net.h"

namespace platform {

class Poller {
 public:
  // Fails where the system offers no such loop (the caller then waits on each socket in a thread).
  static NetResult<Poller> create();

  Poller(Poller&&) noexcept;
  Poller& operator=(Poller&&) noexcept;
  ~Poller();

  // Reports the socket under token whenever a datagram or an error (which its next read gives) waits on it.
  NetResult<void> watch(const Socket& socket, std::uint64_t token);
  void forget(const Socket& socket);

  // Waits until a watched socket has data, wake() is called or timeout passes (nullopt: no limit), then
  // puts the tokens of the sockets with data into ready (cleared first). A wake-up leaves ready empty.
  NetResult<void> wait(std::vector<std::uint64_t>& ready, std::optional<std::chrono::milliseconds> timeout);
  void wake();

  struct Impl;

 private:
  explicit Poller(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
