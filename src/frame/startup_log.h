#pragma once
// The start-up log "startup.log": the technical trace of a program run (the banner, each start-up stage,
// failures with their stack traces, watchdog alarms, the exit line). Also the current start-up stage, the
// user-interface thread's heartbeat and the modal depth that the watchdog reads.
//
// Thread-safety: every function may be called from any thread. The log path and every write share one
// mutex, the stage has its own; the heartbeat and the modal depth are atomics.

#include <cstdint>
#include <string>
#include <string_view>

namespace frame {

inline constexpr uint64_t kStartupLogRotateBytes = 1ULL << 20;  // rotated at start above this

// Takes "logs/startup.log" below exeDir, else below dataDir: the first folder that can be made and whose
// file can be opened for appending (a file larger than 1 MiB is first rotated to "startup.log.1"). When
// neither works there is no start-up log and slog writes nothing.
void initStartupLog(std::string_view exeDir, std::string_view dataDir);

// The start-up log's path; empty when there is none.
std::string startupLogPath();

// Writes one masked line, "<date time.ms> [pid=N] <message>"; the message may span several lines.
void slog(std::string_view message);

// Sets the start-up stage, feeds the heartbeat and logs "stage=<name> tid=<thread id>".
void stage(std::string_view name);
std::string currentStage();  // "init" until the first stage is set

// The heartbeat: nanoseconds since 1970 at which the user-interface thread last showed it is alive.
void beat();                     // now
void beatAt(int64_t unixNanos);  // a given instant (the watchdog's tests run on a clock of their own)
int64_t lastBeat();
int64_t unixNanosNow();

// Raises the modal depth for as long as it lives: the watchdog takes no alarm while a dialog is open.
class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};
int modalDepth();

}  // namespace frame
