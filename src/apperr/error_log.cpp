#include <chrono>
#include <cstdio>
#include <mutex>

#include "apperr/apperr.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace apperr {

namespace {

std::mutex logMutex;
std::string logDir;  // guarded by logMutex

// RFC 3339 to the second with the zone offset, "Z" in UTC: 2025-03-09T14:05:31+01:00.
std::string rfc3339Now() {
  const platform::LocalTime t = platform::localTime(std::chrono::system_clock::now());
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                        t.second);
  if (t.utcOffsetSeconds == 0) {
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "Z");
  } else {
    const int off = t.utcOffsetSeconds < 0 ? -t.utcOffsetSeconds : t.utcOffsetSeconds;
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%c%02d:%02d", t.utcOffsetSeconds < 0 ? '-' : '+',
                  off / 3600, off / 60 % 60);
  }
  return buf;
}

// Every line break of the detail is followed by two blanks, so continuation lines stay indented.
std::string indentLines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace

void SetLogDir(std::string folder) {
  const std::lock_guard lock(logMutex);
  logDir = std::move(folder);
}

std::string Report(std::string_view code, std::string_view detail, std::string_view context) {
  const CodeInfo* info = lookup(code);
  if (info == nullptr) info = lookup(mx::kUnexpected);
  const std::string recorded(info->code);

  const std::lock_guard lock(logMutex);
  if (logDir.empty()) return recorded;
  (void)platform::makeDirs(logDir);  // a failure shows as a failed append below
  const std::string path = platform::joinPath(logDir, "error.log");
  if (const auto size = platform::fileSize(path); size && *size > kMaxLogBytes)
    (void)platform::renameReplace(path, path + ".1");

  std::string record = "[" + rfc3339Now() + "] ";
  record += info->code;
  record += ' ';
  record += info->section;
  record += " ctx=";
  record += Mask(context);
  record += "\n  ";
  record += indentLines(Mask(detail));
  record += '\n';
  (void)platform::appendFile(path, record);  // a lost record is never reported further
  return recorded;
}

}  // namespace apperr
