#pragma once
// Durations as the program writes them in its logs and messages ("1h0m7s"), for every layer that reports
// one: the run's closing line and progress, the watchdog's alarm. Pure; any thread.

#include <chrono>
#include <cstdint>
#include <string>

namespace base {

// A duration rounded to whole seconds (halves away from zero) as hours, minutes and seconds with their
// unit letters and leading zero units left out: 0s, 42s, 3m5s, 1h0m7s; a negative one keeps its "-".
// Every value has a text, the most negative one included.
inline std::string durationText(std::chrono::nanoseconds d) {
  const int64_t nanos = d.count();
  const bool negative = nanos < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(nanos) : static_cast<uint64_t>(nanos);
  const uint64_t total = (magnitude + 500'000'000) / 1'000'000'000;
  const uint64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  std::string out = negative && total > 0 ? "-" : "";
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + std::to_string(s) + "s";
}

}  // namespace base
