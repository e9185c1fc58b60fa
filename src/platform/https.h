#pragma once
// HTTPS GET with full certificate verification, proxy settings from the environment (https_proxy,
// HTTPS_PROXY, no_proxy), a 10 s limit on the TLS handshake and a pool of idle connections shared by
// every request of a client (64 in all, 32 per host, closed after 60 s idle).
//
// Thread-safety: a client serves any number of threads at once. CancelSignal::cancel may be called from
// any thread; it ends the request that carries the signal at once. Failures carry the system's text.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Set once, from any thread; a request polls nothing: the wake-up it installs ends its wait at once.
class CancelSignal {
 public:
  void cancel() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    if (wake_) wake_();
  }
  bool cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
  }
  // Installed by the request while it runs; an empty function removes it.
  void setWake(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
    if (cancelled_ && wake_) wake_();
  }

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::function<void()> wake_;
};

struct HTTPResponse {
  int status = 0;
  std::string body;  // at most maxBody bytes; anything beyond is not read
};

struct HTTPError {
  bool aborted = false;  // the deadline passed or the request was cancelled
  std::string text;
};

class HTTPSClient {
 public:
  using Clock = std::chrono::steady_clock;
  using Headers = std::vector<std::pair<std::string, std::string>>;

  virtual ~HTTPSClient() = default;

  // The process's client, trusting the system's certificate store. Created on first use.
  static std::shared_ptr<HTTPSClient> Shared();
  // A client that trusts only the CA certificates in the PEM file (for tests against a local server).
  static std::shared_ptr<HTTPSClient> WithCA(const std::string& caPemFile);

  virtual std::expected<HTTPResponse, HTTPError> Get(std::string_view url, const Headers& headers, std::size_t maxBody,
                                                     Clock::time_point deadline, CancelSignal* cancel) = 0;
};

}  // namespace platform
