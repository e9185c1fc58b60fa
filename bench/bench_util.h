#pragma once
// Measuring helpers shared by the benchmark programs: resident memory from /proc/self/status (Linux) and
// wall time. Sizes are KiB as the kernel reports them; -1 when the field cannot be read.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A "Vm...:" field of /proc/self/status in KiB, e.g. "VmHWM" (peak resident) or "VmRSS" (resident now).
inline long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

inline long peakKiB() {
  return statusKiB("VmHWM");
}
inline long residentKiB() {
  return statusKiB("VmRSS");
}

// Lets the next peakKiB() report the peak from now on (Linux 4.0 and later).
inline void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

inline double toMiB(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
