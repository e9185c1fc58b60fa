/*
 * Turns the instant into Windows file time, splits it into UTC fields and has the system shift
 * these to local time. The offset is then found by subtracting the two results.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/clock.h"

namespace platform {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr long long kEpochDiff = 116444736000000000LL;

// Reads the fields as if they were UTC, also for local time; that is why the difference of two
// results is the zone offset.
long long fileTimeValue(const SYSTEMTIME& st) {
  FILETIME ft{};
  SystemTimeToFileTime(&st, &ft);
  return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

LocalTime localTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Microseconds times ten are 100-nanosecond ticks, then counted from 1601.
  const long long ticks = duration_cast<microseconds>(t.time_since_epoch()).count() * 10 + kEpochDiff;
  FILETIME ft{static_cast<DWORD>(static_cast<unsigned long long>(ticks) & 0xFFFFFFFFu),
              static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
  SYSTEMTIME utc{}, local{};
  FileTimeToSystemTime(&ft, &utc);
  // If the conversion fails, UTC is returned with an offset of 0.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  // The offset is what the conversion applied; whole seconds, as zones have.
  const long long diff = (fileTimeValue(local) - fileTimeValue(utc)) / 10000000LL;
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,          local.wHour,
                   local.wMinute, local.wSecond, local.wMilliseconds, static_cast<int>(diff)};
}

}  // namespace platform
