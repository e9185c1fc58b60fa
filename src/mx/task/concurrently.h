#pragma once
// A task on a thread of its own, or done at once on the caller's thread when no thread can be started,
// so that work split for speed never fails for want of a thread. The destructor (or join) waits for it.
//
// Thread-safety: the task runs alone on its thread; what it shares with the caller is the caller's to
// guard. Exceptions the task throws on its own thread end the process, as with any thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace mx {

class Concurrently {
 public:
  explicit Concurrently(const std::function<void()>& task) {
    try {
      thread_ = std::jthread(task);
    } catch (const std::system_error&) {
      task();
    }
  }

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

// Calls fn(i) for every i below count, on up to `threads` threads (the caller's among them), each taking
// the next index as it becomes free; returns when every call has returned.
inline void ForEachConcurrently(size_t count, size_t threads, const std::function<void(size_t)>& fn) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
  };
  std::vector<Concurrently> helpers;
  const size_t extra = std::min(count, std::max<size_t>(threads, 1)) - (count > 0 ? 1 : 0);
  helpers.reserve(extra);
  for (size_t t = 0; t < extra; ++t) helpers.emplace_back(drain);
  drain();
}  // the helpers are joined here

}  // namespace mx
