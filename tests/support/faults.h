#pragma once
// Fault injection at the file seam for tests: fails the Nth file call (counting from 1) that the seam
// sees, or with N = 0 only counts them, for as long as the guard lives. One guard at a time.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/fs.h"

namespace mx::testing {

class FaultAt {
 public:
  explicit FaultAt(size_t n) : state_(std::make_shared<state>()) {
    state_->failAt = n;
    platform::setFaultHook([s = state_](platform::FileOp op, std::string_view path) {
      const size_t call = ++s->calls;
      if (call != s->failAt) return false;
      std::lock_guard lock(s->mu);
      s->op = op;
      s->path = std::string(path);
      return true;
    });
  }
  FaultAt(const FaultAt&) = delete;
  FaultAt& operator=(const FaultAt&) = delete;
  ~FaultAt() { release(); }

  // Removes the hook early; the figures stay readable.
  void release() { platform::setFaultHook({}); }

  size_t calls() const { return state_->calls; }
  bool fired() const { return state_->failAt > 0 && state_->calls >= state_->failAt; }
  // The path of the call that failed ("" before it).
  std::string path() const {
    std::lock_guard lock(state_->mu);
    return state_->path;
  }
  platform::FileOp op() const {
    std::lock_guard lock(state_->mu);
    return state_->op;
  }

 private:
  struct state {
    std::atomic<size_t> calls{0};
    size_t failAt = 0;
    mutable std::mutex mu;
    platform::FileOp op{};
    std::string path;
  };
  std::shared_ptr<state> state_;
};

}  // namespace mx::testing
