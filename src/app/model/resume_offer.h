#pragma once
// The Sort page's offer to continue a sort that did not finish: the text of its line.
//
// Free functions; any thread.

#include <chrono>
#include <functional>
#include <string>

#include "mx/run/unfinished_run.h"
#include "platform/clock.h"

namespace app {

using ToLocalTime = std::function<platform::LocalTime(std::chrono::system_clock::time_point)>;

// "An unfinished sort of 12,345 addresses from 24 Dec 10:15", the start in local time; without
// " from …" when the run folder does not say when it started.
std::string unfinishedRunText(const mx::UnfinishedRun& run, const ToLocalTime& toLocal = platform::localTime);

}  // namespace app
