#pragma once
// The application log: the user-facing history of what the program did. Each line goes to an in-memory
// buffer of the newest 1,000 lines (shown in the window, scrubbed of paths and cut to one line) and, in
// full, to "tarnwick.log" in the "logs" folder next to the executable. Every message passes Mask first.
//
// Thread-safety: every function may be called from any thread. One mutex guards the buffer, the version
// and the file path; appLog releases it before it touches the file, so each file line is written whole but
// lines of different threads may land in the file in another order than in the buffer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frame {

inline constexpr size_t kAppLogLines = 1000;                // lines the buffer keeps
inline constexpr size_t kWindowLineBytes = 400;             // message bytes of a window line before "…"
inline constexpr uint64_t kAppLogRotateBytes = 4ULL << 20;  // tarnwick.log is rotated at start above this

// Makes "logs" below exeDir and takes "tarnwick.log" in it as the file, rotating a file larger than 4 MiB
// to "tarnwick.log.1" first. When the folder cannot be made, lines stay in memory only.
void initAppLog(std::string_view exeDir);

// Adds one line at a level ("info", "warn", "error").
void appLog(std::string_view level, std::string_view message);

// A log message made fit for the window: its first line only, file paths replaced by "…", and cut to
// 400 bytes plus "…".
std::string scrubUI(std::string_view text);

// A copy of the buffer, oldest first.
std::vector<std::string> logLines();

// Grows by one with every line added, also when old lines are dropped.
uint64_t logVersion();

// The file lines go to; empty when file logging is off.
std::string appLogPath();

}  // namespace frame
