#pragma once
// A task on a thread of its own, or done at once on the caller's thread when no thread can be started,
// so that work split for speed never fails for want of a thread. The destructor (or join) waits for it.
//
// Thread-safety: the task runs alone on its thread; what it shares with the caller is the caller's to
// guard. Exceptions the task throws on its own thread end the process, as with any thread.

#include <functional>
#include <system_error>
#include <thread>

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

}  // namespace mx
