#pragma once
// Connected UDP and TCP sockets with a deadline and a wake-up that ends a blocked operation at once.
//
// Addresses are "IPv4:port" or "[IPv6]:port" (numeric hosts; the port may be a service name).
// Lifetime: the Socket owns its descriptor and its wake-up handle and closes both on destruction.
// Thread-safety: one thread performs operations; wake() may be called from any thread at any time while
// the Socket exists (it moves the deadline to the present: the blocked and all later operations fail
// with a timeout). Failures carry the system's text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct NetError {
  bool timeout = false;  // the deadline passed or wake() was called
  std::string text;
};

template <typename T>
using NetResult = std::expected<T, NetError>;

class Socket {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { UDP, TCP };

  // Creates an unconnected socket for the address's family; nothing is sent yet.
  static NetResult<Socket> open(Kind kind, std::string_view address);

  Socket(Socket&&) noexcept;
  Socket& operator=(Socket&&) noexcept;
  ~Socket();

  // Bounds every later operation. Without one, operations wait indefinitely (until wake()).
  void setDeadline(Clock::time_point deadline);
  void wake();
  // Whether wake() was ever called: such a socket fails every operation and is only good for closing.
  bool woken() const;

  // UDP: fixes the peer; TCP: the handshake, bounded by the deadline.
  NetResult<void> connect();
  // UDP: one datagram; TCP: all bytes.
  NetResult<void> send(std::span<const std::uint8_t> data);
  // UDP: one datagram (cut to the buffer); TCP: what is available, 0 at the peer's end of stream.
  NetResult<std::size_t> recv(std::span<std::uint8_t> buf);
  // TCP: exactly buf.size() bytes; an early end of stream is "unexpected EOF".
  NetResult<void> recvFull(std::span<std::uint8_t> buf);
  // UDP: one datagram if one is waiting (cut to the buffer), nullopt if none is; never blocks.
  NetResult<std::optional<std::size_t>> tryRecv(std::span<std::uint8_t> buf);
  // Asks for a receive buffer of about this many bytes (the system may round or cap it).
  void setReceiveBuffer(int bytes);

  // The system's descriptor, for a Poller to watch.
  std::intptr_t handle() const;

  struct Impl;

 private:
  explicit Socket(std::unique_ptr<Impl> impl);
  // The operation with the protocol and peer, as failures name it: "read tcp 127.0.0.1:53".
  std::string opName(const char* op) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
