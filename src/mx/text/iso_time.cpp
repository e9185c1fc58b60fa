#include "mx/text/iso_time.h"

#include <charconv>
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

std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text) {
  using namespace std::chrono;
  // "YYYY-MM-DDTHH:MM:SS" then ".mmm" or nothing, then "Z".
  if (text.size() != 20 && text.size() != 24) return std::nullopt;
  if (text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  if (text.size() == 24 && text[19] != '.') return std::nullopt;
  auto number = [&](size_t at, size_t width, int& out) {
    const char* end = text.data() + at + width;
    auto [ptr, ec] = std::from_chars(text.data() + at, end, out);
    return ec == std::errc() && ptr == end && text[at] != '-' && text[at] != '+';
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
      !number(17, 2, s) || (text.size() == 24 && !number(20, 3, ms)))
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

std::string isoNow() {
  return isoTime(std::chrono::system_clock::now());
}

}  // namespace mx
