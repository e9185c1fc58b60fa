#pragma once
// Finding a sort that did not finish: a run folder below the results root whose run-info.json still says
// "running" (the program ended in the middle of it) or "cancelled", and that holds the record a resume
// needs. The window offers to continue such a run where it stopped.
//
// Free functions; any thread. They only read the folders.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mx {

// Whether the process with this identifier, which made a run folder, may still be writing it: another
// process that runs now. Never the calling process (it knows its own sort). A process that ended and whose
// number another has taken since reads as still writing: its folder is offered once that one ends.
bool WriterStillRuns(int pid);

struct UnfinishedRun {
  std::string RunDir;     // root joined with the folder's name
  std::string Status;     // "running" or "cancelled"
  int64_t Entries = 0;    // the entries the sort was given, as its record counts them
  std::string StartedAt;  // run-info.json's start (ISO 8601, UTC); empty when it has none
};

// The run folder directly below root, newest by name (names begin with the local date and time), whose
// run-info.json says "running" or "cancelled" and which holds both files of its run record; a "running"
// folder is passed over while stillWriting says the process its name gives is at it (a second window, the
// command line). nullopt when there is none or root cannot be read. The entries file is not read; resuming
// checks it.
std::optional<UnfinishedRun> FindUnfinishedRun(std::string_view root,
                                               const std::function<bool(int pid)>& stillWriting = WriterStillRuns);

}  // namespace mx
