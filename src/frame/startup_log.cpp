/*
 * Keeps the start-up trace together with the state a watchdog reads: stage, heartbeat and modal
 * depth. initStartupLog must choose the file first, because slog drops messages while the path is
 * empty. stage ties the parts together: it stores the name, feeds the heartbeat and then writes a
 * line.
 */
#include "frame/startup_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "apperr/apperr.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace frame {

namespace {

std::mutex startupMutex;
std::string startupPath;  // guarded by startupMutex

std::mutex stageMutex;
std::string stageName = "init";  // guarded by stageMutex

// Stays 0 until the first beat, which stage also gives.
std::atomic<int64_t> heartbeat{0};
std::atomic<int32_t> modal{0};

// "logs/startup.log" below base when the folder can be made and the file opened for appending.
std::string usableLogIn(std::string_view base) {
  if (base.empty()) return {};
  const std::string dir = platform::joinPath(base, "logs");
  if (!platform::makeDirs(dir)) return {};
  const std::string path = platform::joinPath(dir, "startup.log");
  if (const auto size = platform::fileSize(path); size && *size > kStartupLogRotateBytes)
    (void)platform::renameReplace(path, path + ".1");
  // Appending nothing tests that the file can be opened for writing; a folder may exist and still
  // refuse it, and then the next base is tried.
  if (!platform::appendFile(path, "")) return {};
  return path;
}

}  // namespace

void initStartupLog(std::string_view exeDir, std::string_view dataDir) {
  std::string path = usableLogIn(exeDir);
  if (path.empty()) path = usableLogIn(dataDir);
  const std::lock_guard lock(startupMutex);
  startupPath = std::move(path);
}

std::string startupLogPath() {
  const std::lock_guard lock(startupMutex);
  return startupPath;
}

// The mutex is held from reading the clock to the end of the write, so lines land in the file in
// the order their times were taken. Code that already holds startupMutex must not call this, as
// the mutex is not recursive.
void slog(std::string_view message) {
  const std::lock_guard lock(startupMutex);
  if (startupPath.empty()) return;
  const platform::LocalTime t = platform::localTime(std::chrono::system_clock::now());
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d [pid=%d] ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond, platform::processID());
  std::string line = stamp + apperr::Mask(message);
  line += '\n';
  (void)platform::appendFile(startupPath, line);
}

void stage(std::string_view name) {
  {
    // Released before slog takes the other mutex, so the two are never held together and reading
    // the stage does not wait for the disk.
    const std::lock_guard lock(stageMutex);
    stageName = name;
  }
  beat();
  slog("stage=" + std::string(name) + " tid=" + std::to_string(platform::threadID()));
}

std::string currentStage() {
  const std::lock_guard lock(stageMutex);
  return stageName;
}

// Wall-clock time, so a difference between two readings also contains any change made to the
// system clock between them.
int64_t unixNanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void beat() {
  beatAt(unixNanosNow());
}
void beatAt(int64_t unixNanos) {
  heartbeat.store(unixNanos);
}
int64_t lastBeat() {
  return heartbeat.load();
}

// A count rather than a flag, so dialogs may nest: a second one raises it from 1 to 2, and closing
// that one leaves 1, still modal.
ModalScope::ModalScope() {
  modal.fetch_add(1);
}
ModalScope::~ModalScope() {
  modal.fetch_sub(1);
}
int modalDepth() {
  return modal.load();
}

}  // namespace frame
