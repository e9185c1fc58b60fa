/*
 * Each message is masked once and then goes two ways: shortened and scrubbed into the shared
 * buffer for the window, and whole into the file. initAppLog sets the file path; until then, or
 * when the folder cannot be made, the path is empty and lines stay in memory. Readers get copies
 * taken under the mutex, never references into the buffer.
 */
#include "frame/app_log.h"

#include <re2/re2.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

#include "apperr/apperr.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace frame {

namespace {

std::mutex logMutex;
std::deque<std::string> lines;  // guarded by logMutex; the newest kAppLogLines
uint64_t version = 0;           // guarded by logMutex
std::string filePath;           // guarded by logMutex

// A Windows drive path or a share path up to the next blank, quote or shell metacharacter; or two or more
// slash-separated segments.
const RE2& pathRule() {
  // Compiled once, at the first call. The two-segment minimum spares ordinary text: "/var/log" is
  // replaced, but "and/or" stays because "/or" is a single segment.
  static const RE2 re(R"re((?i)([a-z]:\\|\\\\)[^\s"'<>|]*|(/[^\s/"']+){2,})re");
  return re;
}

// Changes ASCII letters only, whatever the locale, so the bytes of other characters pass through
// untouched.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// The file work is done before the lock is taken, so other threads wait only for the path to be
// set. A failed rotation is ignored, and lines then go on into the large file.
void initAppLog(std::string_view exeDir) {
  const std::string dir = platform::joinPath(exeDir, "logs");
  std::string path;
  if (platform::makeDirs(dir)) {
    path = platform::joinPath(dir, "tarnwick.log");
    if (const auto size = platform::fileSize(path); size && *size > kAppLogRotateBytes)
      (void)platform::renameReplace(path, path + ".1");
  }
  const std::lock_guard lock(logMutex);
  filePath = std::move(path);
}

std::string scrubUI(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string out(text);
  // Paths go before the length is measured, so the limit applies to what is shown: a 450-byte line
  // holding a 100-byte path shrinks to about 350 and is not cut.
  RE2::GlobalReplace(&out, pathRule(), "\u2026");
  if (out.size() > kWindowLineBytes) {
    out.resize(kWindowLineBytes);
    out += "\u2026";
  }
  return out;
}

void appLog(std::string_view level, std::string_view message) {
  const platform::LocalTime t = platform::localTime(std::chrono::system_clock::now());
  const std::string masked = apperr::Mask(message);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  std::string windowLine = std::string(clock) + "  " + upper(level) + "  " + scrubUI(masked);

  std::string path;
  {
    const std::lock_guard lock(logMutex);
    lines.push_back(std::move(windowLine));
    if (lines.size() > kAppLogLines) lines.pop_front();  // frees the dropped line's memory at once
    ++version;
    // Copied under the lock so that the slow file write below can run without it.
    path = filePath;
  }
  if (path.empty()) return;
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d [pid=%d] [", t.year, t.month, t.day, t.hour,
                t.minute, t.second, platform::processID());
  std::string fileLine = stamp;
  fileLine += level;
  fileLine += "] ";
  fileLine += masked;
  fileLine += '\n';
  (void)platform::appendFile(path, fileLine);  // the line stays in memory either way
}

std::vector<std::string> logLines() {
  const std::lock_guard lock(logMutex);
  return {lines.begin(), lines.end()};
}

// The buffer's size stops changing once it is full, so a reader that wants to know whether to
// fetch the lines again compares this number instead.
uint64_t logVersion() {
  const std::lock_guard lock(logMutex);
  return version;
}

std::string appLogPath() {
  const std::lock_guard lock(logMutex);
  return filePath;
}

}  // namespace frame
