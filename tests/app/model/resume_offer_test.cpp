/*
 * Checks the line that offers to resume an unfinished sort: its address count and its start time,
 * converted from UTC by a function the caller passes in. The test's own converter keeps the result
 * independent of the machine's time zone.
 */
#include "app/model/resume_offer.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ResumeOffer, SaysHowManyAndWhenInLocalTime) {
  using namespace std::chrono;
  // The clock of a user at UTC+01:00.
  const ToLocalTime plusOneHour = [](system_clock::time_point t) {
    // The shift comes before the split into day and time of day, so that a time near midnight also
    // moves the date.
    const auto local = t + 1h;
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{floor<seconds>(local - day)};
    return platform::LocalTime{.year = static_cast<int>(ymd.year()),
                               .month = static_cast<int>(static_cast<unsigned>(ymd.month())),
                               .day = static_cast<int>(static_cast<unsigned>(ymd.day())),
                               .hour = static_cast<int>(hms.hours().count()),
                               .minute = static_cast<int>(hms.minutes().count()),
                               .utcOffsetSeconds = 3600};
  };
  mx::UnfinishedRun run{.RunDir = "r", .Status = "running", .Entries = 12345, .StartedAt = "2026-12-24T09:15:00.000Z"};
  EXPECT_EQ(unfinishedRunText(run, plusOneHour), "An unfinished sort of 12,345 addresses from 24 Dec 10:15");
  // 23:30 UTC plus one hour crosses midnight, the month and the year.
  run.StartedAt = "2026-12-31T23:30:00.000Z";
  EXPECT_EQ(unfinishedRunText(run, plusOneHour), "An unfinished sort of 12,345 addresses from 1 Jan 00:30");

  // One address takes the singular, and an empty start time drops the "from" part.
  run.Entries = 1;
  run.StartedAt = "";
  EXPECT_EQ(unfinishedRunText(run, plusOneHour), "An unfinished sort of 1 address");
}

}  // namespace
}  // namespace app
