/*
 * Carries work between threads and stops exceptions at each crossing. Both drainUI and goSafe run
 * their work through guarded, which logs and reports a failure and hands back its code. A failed
 * task sends that code through ui, so the notice runs when the queue is drained. Hooks and queue
 * have separate mutexes, neither of which is held while foreign code runs.
 */
#include "frame/tasks.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "apperr/apperr.h"
#include "frame/startup_log.h"

namespace frame {

namespace {

std::mutex hooksMutex;
std::function<std::string(size_t)> traceCapture;            // guarded by hooksMutex
std::function<void()> uiWake;                               // guarded by hooksMutex
std::function<void(const std::string&)> taskFailureNotice;  // guarded by hooksMutex

std::mutex queueMutex;
std::vector<std::function<void()>> queue;  // guarded by queueMutex

// Returns a copy so that the caller runs the hook outside the lock; a hook that sets another hook
// would otherwise deadlock.
template <typename T>
T hook(const T& h) {
  const std::lock_guard lock(hooksMutex);
  return h;
}

}  // namespace

void setTraceCapture(std::function<std::string(size_t)> capture) {
  const std::lock_guard lock(hooksMutex);
  traceCapture = std::move(capture);
}

std::string captureTrace() {
  const auto capture = hook(traceCapture);
  std::string trace = capture ? capture(kTraceBytes) : std::string();
  // Holds the limit even when the capture function returns more than it was asked for.
  if (trace.size() > kTraceBytes) trace.resize(kTraceBytes);
  return trace;
}

std::string currentFailureText() {
  try {
    // Rethrows the current exception to learn its type; with none being handled, this would end
    // the program through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::optional<std::string> guarded(std::string_view label, std::string_view code, std::string_view context,
                                   const std::function<void()>& work) {
  try {
    work();
    return std::nullopt;
  } catch (...) {
    const std::string failure = currentFailureText();
    slog("PANIC " + std::string(label) + ": " + failure + "\n" + captureTrace());
    return apperr::Report(code, failure, context);
  }
}

void setUIWake(std::function<void()> wake) {
  const std::lock_guard lock(hooksMutex);
  uiWake = std::move(wake);
}

// The work is queued before the wake, so a drain that the wake sets off finds it there.
void ui(std::function<void()> work) {
  {
    const std::lock_guard lock(queueMutex);
    queue.push_back(std::move(work));
  }
  if (const auto wake = hook(uiWake)) wake();
}

void drainUI() {
  std::vector<std::function<void()>> items;
  {
    const std::lock_guard lock(queueMutex);
    // The swap leaves the shared queue empty and lets the items run unlocked. An item that queues
    // itself again therefore runs once per drain instead of looping here.
    items.swap(queue);
  }
  // Each item has its own boundary, so one that throws does not keep the later ones from running.
  for (auto& item : items) guarded("ui closure", mx::kUnexpected, "ui", item);
}

void setTaskFailureNotice(std::function<void(const std::string&)> notice) {
  const std::lock_guard lock(hooksMutex);
  taskFailureNotice = std::move(notice);
}

// The closure owns the name and the work, because the detached thread can outlive this call. An
// exception leaving a thread's function would end the program, hence guarded around the work.
void goSafe(std::string name, std::function<void()> work) {
  std::thread([name = std::move(name), work = std::move(work)] {
    if (auto code = guarded(name, mx::kTaskFailed, name, work)) {
      ui([code = std::move(*code)] {
        if (const auto notice = hook(taskFailureNotice)) notice(code);
      });
    }
  }).detach();
}

}  // namespace frame
