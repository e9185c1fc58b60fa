#pragma once
// Local civil time of an instant, with the zone offset that applies at that instant. Thread-safe.

#include <chrono>

namespace platform {

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
  int utcOffsetSeconds = 0;  // local minus UTC, e.g. 3600 for UTC+01:00
};

LocalTime localTime(std::chrono::system_clock::time_point t);

}  // namespace platform
