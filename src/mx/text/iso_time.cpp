/*
 * Formats a time point as UTC text of fixed layout, with isoNow passing in the system clock's
 * current time.
 */
#include "mx/text/iso_time.h"

#include <cstdio>

namespace mx {

std::string isoTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Floor rounds towards the past, so one millisecond before 1970 gives 1969-12-31 and
  // 23:59:59.999, not a negative time of day.
  auto ms = floor<milliseconds>(t);
  auto day = floor<days>(ms);
  year_month_day ymd{day};
  hh_mm_ss<milliseconds> hms{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

std::string isoNow() {
  return isoTime(std::chrono::system_clock::now());
}

}  // namespace mx
