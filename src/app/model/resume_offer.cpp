#include "app/model/resume_offer.h"

#include <array>

#include "mx/run/results_folder.h"
#include "mx/run/sort_text.h"
#include "mx/text/iso_time.h"

namespace app {

std::string unfinishedRunText(const mx::UnfinishedRun& run, const ToLocalTime& toLocal) {
  std::string text =
      "An unfinished sort of " + mx::commas64(run.Entries) + (run.Entries == 1 ? " address" : " addresses");
  if (auto started = mx::parseIsoTime(run.StartedAt)) {
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::LocalTime t = toLocal(*started);
    text += " from " + std::to_string(t.day) + " " + kMonths[static_cast<size_t>(t.month - 1) % 12] + " " +
            mx::pad2(t.hour) + ":" + mx::pad2(t.minute);
  }
  return text;
}

}  // namespace app
