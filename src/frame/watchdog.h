#pragma once
// The watchdog: a task that checks every 2 seconds whether the user-interface thread still pumps
// messages. A heartbeat older than 8 seconds (and no modal dialog open) is a stall: it is written once to
// the start-up log with the stacks of all threads and recorded as TW-E102; its end is logged once.
//
// The decision and the check take the clock as arguments so that they run on a clock of their own in
// tests; startWatchdog runs them on the real clock for the life of the process. The stall threshold is
// four check intervals, so a shortened interval (the window tests) keeps the rule's proportions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "frame/startup_log.h"

namespace frame {

inline constexpr auto kWatchdogInterval = std::chrono::seconds(2);
inline constexpr int64_t kStallNanos = 8'000'000'000;  // a heartbeat older than this is a stall
inline constexpr size_t kStackDumpBytes = 65536;

enum class WatchdogEvent {
  None,
  Modal,      // a modal dialog is open: the heartbeat is fed and nothing else happens
  Stalled,    // a stall began
  Recovered,  // the stall that was reported has ended
};

// One check. stalled is the task's flag, updated in place (left alone while a dialog is open).
WatchdogEvent watchdogDecide(bool& stalled, int modalDepth, int64_t nowNanos, int64_t heartbeatNanos,
                             int64_t stallNanos = kStallNanos);

// How the task reaches the process: the clock and the dump of the stacks of all threads (at most the given
// bytes; the platform supplies it, an empty text where it cannot).
struct WatchdogHooks {
  std::function<int64_t()> now = unixNanosNow;
  std::function<std::string(size_t maxBytes)> dumpStacks = [](size_t) { return std::string(); };
};

// One check against the heartbeat and the modal depth, with its log lines and error record.
void watchdogCheck(bool& stalled, const WatchdogHooks& hooks, int64_t stallNanos = kStallNanos);

// Feeds the heartbeat and starts the task, which checks every interval (a stall: more than four intervals)
// and never stops.
void startWatchdog(WatchdogHooks hooks, std::chrono::milliseconds interval = kWatchdogInterval);

}  // namespace frame
