/*
 * Runs a detached thread that wakes at each interval and compares the clock with the last
 * heartbeat. One function turns the times, the modal depth and a flag into an event; another logs
 * or reports it. The loop owns the flag, which keeps a long stall to one report.
 */
#include "frame/watchdog.h"

#include <thread>

#include "apperr/apperr.h"
#include "base/duration_text.h"
#include "frame/startup_log.h"

namespace frame {

WatchdogEvent watchdogDecide(bool& stalled, int modalDepth, int64_t nowNanos, int64_t heartbeatNanos,
                             int64_t stallNanos) {
  // Returns before stalled is touched, so a stall flagged before the dialog opened can still end
  // in Recovered after it closes.
  if (modalDepth > 0) return WatchdogEvent::Modal;
  const bool stallNow = nowNanos - heartbeatNanos > stallNanos;
  const bool wasStalled = stalled;
  stalled = stallNow;
  if (stallNow && !wasStalled) return WatchdogEvent::Stalled;
  if (!stallNow && wasStalled) return WatchdogEvent::Recovered;
  return WatchdogEvent::None;
}

void watchdogCheck(bool& stalled, const WatchdogHooks& hooks, int64_t stallNanos) {
  const int64_t now = hooks.now();
  const int64_t heartbeat = lastBeat();
  switch (watchdogDecide(stalled, modalDepth(), now, heartbeat, stallNanos)) {
    case WatchdogEvent::Modal:
      // Without this, time spent in the dialog would count towards a stall once it closes.
      beatAt(now);
      return;
    case WatchdogEvent::Recovered:
      slog("WATCHDOG ui-thread recovered at stage=" + currentStage());
      return;
    case WatchdogEvent::Stalled: {
      std::string dump = hooks.dumpStacks(kStackDumpBytes);
      if (dump.size() > kStackDumpBytes) dump.resize(kStackDumpBytes);
      const std::string at = currentStage();
      slog("WATCHDOG ui-thread not pumping for " + base::durationText(std::chrono::nanoseconds(now - heartbeat)) +
           " at stage=" + at + "; threads:\n" + dump);
      apperr::Report(mx::kStartFailed, "ui watchdog stall at stage " + at, "watchdog");
      return;
    }
    case WatchdogEvent::None:
      return;
  }
}

void startWatchdog(WatchdogHooks hooks, std::chrono::milliseconds interval) {
  // Fed before the thread exists, so the first check measures from here.
  beat();
  const int64_t stallNanos = std::chrono::nanoseconds(interval).count() * 4;
  // Captured by value, since the detached thread outlives this call.
  std::thread([hooks = std::move(hooks), interval, stallNanos] {
    bool stalled = false;
    for (;;) {
      std::this_thread::sleep_for(interval);
      watchdogCheck(stalled, hooks, stallNanos);
    }
  }).detach();
}

}  // namespace frame
