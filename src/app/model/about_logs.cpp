/*
 * Builds the About text and the content of the Logs box, both with CR LF line ends, and decides
 * whether that box is filled again.
 */
#include "app/model/about_logs.h"

#include "version/version.h"

namespace app {

std::string aboutText(size_t builtinCount, size_t customCount) {
  return "Tarnwick " TARNWICK_VERSION
         " (native Windows edition)\r\n"
         "\r\n"
         "Sorts email lists by the mail provider behind each domain, using MX lookups.\r\n"
         "Provider rules: " +
         std::to_string(builtinCount) + " built-in, " + std::to_string(customCount) +
         " custom.\r\n"
         "\r\n"
         "Results are saved live while sorting, so nothing is lost if the app is closed.\r\n"
         "For support, send the files in the logs folder next to the app.";
}

bool logsNeedRefill(bool force, int64_t version, int64_t lastShown) {
  // Any difference counts, so a version lower than the one last shown refills too.
  return force || version != lastShown;
}

std::string logsText(std::span<const std::string> lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Testing the index rather than out keeps an empty first line in place.
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace app
