/*
 * Splits the instant into seconds and milliseconds and has localtime_r turn the seconds into local
 * fields and the zone offset.
 */
#include <time.h>

#include "platform/clock.h"

namespace platform {

LocalTime localTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  auto secs = static_cast<time_t>(ms / 1000);
  long msPart = static_cast<long>(ms % 1000);
  // Division rounds toward zero, so an instant before 1970 needs a borrow: -1 ms becomes second -1
  // and 999 ms.
  if (msPart < 0) {
    msPart += 1000;
    --secs;
  }
  struct tm tm {};
  localtime_r(&secs, &tm);
  return LocalTime{tm.tm_year + 1900,
                   tm.tm_mon + 1,
                   tm.tm_mday,
                   tm.tm_hour,
                   tm.tm_min,
                   tm.tm_sec,
                   static_cast<int>(msPart),
                   static_cast<int>(tm.tm_gmtoff)};
}

}  // namespace platform
