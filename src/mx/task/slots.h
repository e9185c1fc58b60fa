#pragma once
// A fixed number of places for work that holds a scarce resource (a connection, a descriptor): Take
// waits for a free place and gives a Held that frees it when it ends.
//
// Thread-safety: every member may be called from any thread at once. REQUIRES: every Held ends before
// its Slots.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

#include "mx/task/context.h"

namespace mx {

class Slots {
 public:
  explicit Slots(size_t places) : free_(places == 0 ? 1 : places) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  class Held {
   public:
    Held(Held&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (!owner_) return;
      {
        std::lock_guard lock(owner_->mu_);
        ++owner_->free_;
      }
      owner_->room_.notify_one();
    }

   private:
    friend class Slots;
    explicit Held(Slots* owner) : owner_(owner) {}
    Slots* owner_;
  };

  // A place, once one is free; nullopt when ctx ends first (a waiting caller looks at ctx every 20 ms).
  std::optional<Held> Take(const Context& ctx) {
    std::unique_lock lock(mu_);
    while (free_ == 0) {
      if (ctx.Done()) return std::nullopt;
      room_.wait_for(lock, std::chrono::milliseconds(20));
    }
    --free_;
    return Held(this);
  }

 private:
  std::mutex mu_;
  std::condition_variable room_;
  size_t free_;  // guarded by mu_
};

}  // namespace mx
