#include "mx/task/context.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace mx {

// Children are linked to their parent as ordinary wake-up functions, so one mechanism carries a
// cancellation down the tree; a child withdraws its link when its last handle goes.
struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> cancelled = false;  // written under mu; read without it
  bool firing = false;                  // guarded by mu: wake-ups are running on `firer`
  std::thread::id firer;                // guarded by mu
  unsigned long long nextID = 1;        // guarded by mu
  std::unordered_map<unsigned long long, std::function<void()>> wakes;  // guarded by mu
  std::optional<Clock::time_point> deadline;                            // fixed at creation
  Registration parentLink;                                              // set once at creation

  void cancel() {
    std::unordered_map<unsigned long long, std::function<void()>> toRun;
    {
      std::lock_guard lock(mu);
      if (cancelled) return;
      cancelled = true;
      // Taking the functions out under the lock and running them after it is dropped lets a
      // function use this same token without deadlock.
      toRun.swap(wakes);
      firing = true;
      firer = std::this_thread::get_id();
    }
    cv.notify_all();
    for (auto& [id, wake] : toRun) wake();
    {
      std::lock_guard lock(mu);
      firing = false;
    }
    // Second notice, for threads in release that wait for firing to end; the first was for those
    // waiting on the flag.
    cv.notify_all();
  }

  void release(unsigned long long id) {
    std::unique_lock lock(mu);
    if (wakes.erase(id) > 0) return;
    // The id is gone from wakes, so its function has run, is running or is still to run in this
    // round. Waiting for the round to end keeps what it uses alive; the firing thread must not
    // wait, as it would wait for itself.
    if (firing && firer != std::this_thread::get_id()) cv.wait(lock, [this] { return !firing; });
  }
};

Context::Registration::Registration(Registration&& other) noexcept : state_(std::move(other.state_)), id_(other.id_) {
  other.id_ = 0;
}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Context::Registration::~Registration() {
  Release();
}

void Context::Registration::Release() {
  if (state_) state_->release(id_);
  state_.reset();
  id_ = 0;
}

Context::Context() : state_(std::make_shared<State>()) {}

Context Context::makeChild(std::optional<Clock::time_point> deadline) const {
  auto child = std::make_shared<State>();
  child->deadline = state_->deadline;
  // A child can only shorten the time: under a parent ending in 5 s, asking for 10 s still gives 5
  // s.
  if (deadline && (!child->deadline || *deadline < *child->deadline)) child->deadline = deadline;
  std::weak_ptr<State> weak = child;
  // If the parent is already cancelled, this runs at once and the child starts out cancelled.
  child->parentLink = Context(state_).OnCancel([weak] {
    if (auto c = weak.lock()) c->cancel();
  });
  return Context(std::move(child));
}

Context Context::WithCancel() const {
  return makeChild(std::nullopt);
}
Context Context::WithDeadline(Clock::time_point deadline) const {
  return makeChild(deadline);
}
Context Context::WithTimeout(Clock::duration timeout) const {
  return makeChild(Clock::now() + timeout);
}

void Context::Cancel() const {
  state_->cancel();
}

bool Context::Cancelled() const {
  return state_->cancelled.load(std::memory_order_acquire);
}

bool Context::Done() const {
  if (state_->deadline && Clock::now() >= *state_->deadline) return true;
  return Cancelled();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  return state_->deadline;
}

void Context::Wait() const {
  std::unique_lock lock(state_->mu);
  if (state_->deadline) {
    state_->cv.wait_until(lock, *state_->deadline, [this] { return state_->cancelled.load(); });
  } else {
    state_->cv.wait(lock, [this] { return state_->cancelled.load(); });
  }
}

bool Context::WaitUntil(Clock::time_point until) const {
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_until(lock, until, [this] { return state_->cancelled.load(); });
  }
  return Done();
}

Context::Registration Context::OnCancel(std::function<void()> wake) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelled) {
      unsigned long long id = state_->nextID++;
      state_->wakes.emplace(id, std::move(wake));
      return Registration(state_, id);
    }
  }
  wake();
  return Registration();
}

}  // namespace mx
