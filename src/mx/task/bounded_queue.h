#pragma once
// A first-in first-out queue holding at most a fixed number of items, for handing work from many
// producers to one consumer. Push blocks while the queue is full; Close ends it: later pushes are
// refused, and the consumer still receives every item queued before Close, then Closed.
//
// Thread-safety: every member may be called from any thread at once. Items are moved in and out whole.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace mx {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room, then queues the item. False (the item dropped) once the queue is closed.
  bool Push(T item) {
    std::unique_lock lock(mu_);
    if (!closed_ && items_.size() >= capacity_) {
      ++waitedPushes_;
      ++waitingPushers_;
      notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
      --waitingPushers_;
    }
    if (closed_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
  }

  enum class Outcome { Item, Timeout, Closed };

  // Waits until an item comes (moved into out), the time passes, or the queue is closed and empty.
  template <typename Clock, typename Duration>
  Outcome PopUntil(T& out, std::chrono::time_point<Clock, Duration> until) {
    std::unique_lock lock(mu_);
    if (!notEmpty_.wait_until(lock, until, [&] { return closed_ || !items_.empty(); })) return Outcome::Timeout;
    if (items_.empty()) return Outcome::Closed;
    out = std::move(items_.front());
    items_.pop_front();
    const bool wake = waitingPushers_ > 0;
    lock.unlock();
    if (wake) notFull_.notify_one();
    return Outcome::Item;
  }

  // Like PopUntil, but takes every item queued at that moment (appended to out, in order), so that a busy
  // consumer takes the lock and wakes the waiting producers once per round rather than once per item.
  template <typename Clock, typename Duration>
  Outcome PopAllUntil(std::vector<T>& out, std::chrono::time_point<Clock, Duration> until) {
    std::unique_lock lock(mu_);
    if (!notEmpty_.wait_until(lock, until, [&] { return closed_ || !items_.empty(); })) return Outcome::Timeout;
    if (items_.empty()) return Outcome::Closed;
    const size_t taken = items_.size();
    for (T& item : items_) out.push_back(std::move(item));
    items_.clear();
    const size_t waiting = waitingPushers_;
    lock.unlock();
    // As many producers as there is new room: waking all of a thousand waiting workers for a few
    // places would only send most of them back to sleep.
    if (waiting <= taken) {
      notFull_.notify_all();
    } else {
      for (size_t i = 0; i < taken; ++i) notFull_.notify_one();
    }
    return Outcome::Item;
  }

  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

  size_t Capacity() const { return capacity_; }
  // How many pushes so far found the queue full and had to wait.
  size_t WaitedPushes() {
    std::lock_guard lock(mu_);
    return waitedPushes_;
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<T> items_;        // guarded by mu_
  bool closed_ = false;        // guarded by mu_
  size_t waitingPushers_ = 0;  // guarded by mu_
  size_t waitedPushes_ = 0;    // guarded by mu_
};

}  // namespace mx
