#include "frame/watchdog.h"

#include <thread>

#include "apperr/apperr.h"
#include "frame/startup_log.h"

namespace frame {

WatchdogEvent watchdogDecide(bool& stalled, int modalDepth, int64_t nowNanos, int64_t heartbeatNanos,
                             int64_t stallNanos) {
  if (modalDepth > 0) return WatchdogEvent::Modal;
  const bool stallNow = nowNanos - heartbeatNanos > stallNanos;
  const bool wasStalled = stalled;
  stalled = stallNow;
  if (stallNow && !wasStalled) return WatchdogEvent::Stalled;
  if (!stallNow && wasStalled) return WatchdogEvent::Recovered;
  return WatchdogEvent::None;
}

std::string roundedSeconds(int64_t nanos) {
  const bool negative = nanos < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(nanos) : static_cast<uint64_t>(nanos);
  const uint64_t total = (magnitude + 500'000'000) / 1'000'000'000;  // halves away from zero
  const uint64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  std::string out = negative && total ? "-" : "";
  if (h) out += std::to_string(h) + "h";
  if (h || m) out += std::to_string(m) + "m";
  return out + std::to_string(s) + "s";
}

void watchdogCheck(bool& stalled, const WatchdogHooks& hooks, int64_t stallNanos) {
  const int64_t now = hooks.now();
  const int64_t heartbeat = lastBeat();
  switch (watchdogDecide(stalled, modalDepth(), now, heartbeat, stallNanos)) {
    case WatchdogEvent::Modal:
      beatAt(now);
      return;
    case WatchdogEvent::Recovered:
      slog("WATCHDOG ui-thread recovered at stage=" + currentStage());
      return;
    case WatchdogEvent::Stalled: {
      std::string dump = hooks.dumpStacks(kStackDumpBytes);
      if (dump.size() > kStackDumpBytes) dump.resize(kStackDumpBytes);
      const std::string at = currentStage();
      slog("WATCHDOG ui-thread not pumping for " + roundedSeconds(now - heartbeat) + " at stage=" + at +
           "; threads:\n" + dump);
      apperr::Report(mx::kStartFailed, "ui watchdog stall at stage " + at, "watchdog");
      return;
    }
    case WatchdogEvent::None:
      return;
  }
}

void startWatchdog(WatchdogHooks hooks, std::chrono::milliseconds interval) {
  beat();
  const int64_t stallNanos = std::chrono::nanoseconds(interval).count() * 4;
  std::thread([hooks = std::move(hooks), interval, stallNanos] {
    bool stalled = false;
    for (;;) {
      std::this_thread::sleep_for(interval);
      watchdogCheck(stalled, hooks, stallNanos);
    }
  }).detach();
}

}  // namespace frame
