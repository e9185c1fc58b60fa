#pragma once
// Times as the result files and exports write them: ISO 8601 in UTC with milliseconds.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mx {

// The current time in UTC, e.g. 2024-03-07T09:15:02.123Z (milliseconds truncated).
std::string isoNow();
// The same form for a given time.
std::string isoTime(std::chrono::system_clock::time_point t);
// The time a text of that form gives back (the milliseconds optional); nullopt for any other text or a
// date that does not exist.
std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text);

}  // namespace mx
