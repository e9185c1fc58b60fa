#pragma once
// A cancellation token with an optional deadline, handed down through every blocking operation.
//
// A Context is a cheap handle to shared state: copies refer to the same token. A child made with
// WithCancel/WithDeadline/WithTimeout is done when its parent is done, when it is cancelled itself, or
// when its own deadline passes; cancelling a child never touches its parent. A default-constructed
// Context is the background: never cancelled, no deadline (until Cancel is called on it).
//
// Thread-safety: every member may be called from any thread at once.
// Wake-ups: OnCancel registers a function that runs once, on the cancelling thread, when the token or an
// ancestor is cancelled (at once, on the registering thread, if it already is). Deadlines do not fire
// wake-ups: code that blocks must bound its own wait by Deadline(). Destroying the Registration withdraws
// the function; once the destructor has returned the function is not running and never will.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mx {

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  struct State;  // shared state, defined in context.cpp

  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

    // Withdraws the function now; waits if it is running on another thread.
    void Release();

   private:
    friend class Context;
    Registration(std::shared_ptr<State> state, unsigned long long id) : state_(std::move(state)), id_(id) {}
    std::shared_ptr<State> state_;
    unsigned long long id_ = 0;
  };

  Context();

  Context WithCancel() const;
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;

  // Cancels this token and all its descendants. Idempotent.
  void Cancel() const;

  // True once cancelled (here or above) or past the deadline.
  bool Done() const;
  // True once cancelled (here or above); a passed deadline alone does not count.
  bool Cancelled() const;
  // The earliest deadline of this token and its ancestors.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until Done().
  void Wait() const;
  // Blocks until Done() or until the time given; returns Done().
  bool WaitUntil(Clock::time_point until) const;
  bool WaitFor(Clock::duration timeout) const { return WaitUntil(Clock::now() + timeout); }

  [[nodiscard]] Registration OnCancel(std::function<void()> wake) const;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Context makeChild(std::optional<Clock::time_point> deadline) const;
  std::shared_ptr<State> state_;
};

}  // namespace mx
