#pragma once
// The results root (the user's folder, a portable "Results" folder next to the program, or one in
// Documents) and the uniquely named run folders under it.
//
// Free functions; any thread. The only shared state is the process-wide run-folder sequence, taken
// atomically, so two folders made in the same second in one process never get the same name.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mx/error.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace mx {

// True when a file can be created in dir (made with its parents if missing): a probe file is written
// and removed. False for an empty dir. A folder made here stays even when the probe fails.
bool CanWriteDir(std::string_view dir);

struct ResultsRoot {
  std::string Root;     // empty for mode "none"
  std::string Mode;     // "custom", "portable", "documents" or "none"
  std::string Message;  // what the user is told about the fallback taken; empty when there is none
};

using DirProbe = std::function<bool(std::string_view dir)>;

// The first writable of: the trimmed outputFolder, exeDir + "Results", documentsDir + "Tarnwick Results".
// probe replaces CanWriteDir when set.
ResultsRoot ResolveResultsRoot(std::string_view outputFolder, std::string_view exeDir, std::string_view documentsDir,
                               const DirProbe& probe = {});

// Two decimal digits at least: 7 gives "07", 10 "10". REQUIRES: n >= 0.
std::string pad2(int64_t n);
// 2n lower-case hexadecimal digits from the secure random source; if that fails, the low 16 bits of the
// time in nanoseconds in hexadecimal without leading zeros.
std::string randHex(int n);

// "2024-03-07_091502" for the given local time.
std::string RunFolderName(const platform::LocalTime& t);

// Creates root (with parents) and in it a new, empty folder named RunFolderName(t) + "-p<pid>-<seq>-<hex4>",
// trying up to 32 names when one exists already. Returns root joined with the new folder's name.
Result<std::string> CreateRunDir(std::string_view root, const platform::LocalTime& t);

// CreateRunDir with the process id and the random digits supplied, for tests.
Result<std::string> createRunDirWith(std::string_view root, const platform::LocalTime& t, int64_t pid,
                                     const std::function<std::string()>& hex4);
// The last sequence number taken (0 before the first attempt), for tests.
uint64_t runSequenceTaken();

}  // namespace mx
