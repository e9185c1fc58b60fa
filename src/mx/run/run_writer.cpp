#include "mx/run/run.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <span>
#include <vector>

#include "platform/process.h"

// The writer task: appends merged rows to the live files and flushes them on a steady tick, and the
// first live-save error it meets.

namespace mx {

void Run::writerLoop() {
  using Clock = std::chrono::steady_clock;
  auto tick = Clock::now() + kFlushInterval;
  size_t written = 0, trimmedAt = 0;
  bool dirty = false;
  for (bool over = false; !over;) {
    {
      std::unique_lock lock(writerMu_);
      over = writerCv_.wait_for(lock, kWriteInterval, [&] { return liveOver_; });
    }
    // The rows merged meanwhile follow those written, whole domains each: a merge appends under the lock.
    const RowSnapshot rows = Rows();
    // A backlog (lookups ahead of the files) is encoded a slice at a time: encoded whole, millions of
    // rows were one text of hundreds of megabytes at the end of a large run.
    for (std::span<const Row> fresh = rows.rows().subspan(written); !fresh.empty();) {
      const std::span<const Row> slice = fresh.first(std::min(kWriteSlice, fresh.size()));
      noteWriteErr(in_.Writer->WriteRows(slice));
      fresh = fresh.subspan(slice.size());
      written += slice.size();
      dirty = true;
    }
    const auto now = Clock::now();
    if (now < tick && !over) continue;
    tick += kFlushInterval;
    if (tick <= now) tick = now + kFlushInterval;  // ticks missed while busy are not made up
    if (dirty) noteWriteErr(in_.Writer->Flush());
    dirty = false;
    // The list's addresses were read into blocks of their own, which go as their rows are merged; they lie
    // scattered over the heap, so the system gets the pages back only when asked.
    if (written - trimmedAt >= kTrimRows) {
      platform::releaseFreeMemory();
      trimmedAt = written;
    }
  }
}

void Run::endLive() {
  {
    std::lock_guard lock(writerMu_);
    liveOver_ = true;
  }
  writerCv_.notify_all();
}

void Run::noteWriteErr(const Result<void>& r) {
  if (r) return;
  {
    std::lock_guard lock(errMu_);
    if (writeErr_) return;
    writeErr_ = r.error();
  }
  log("warn", "Live save error: " + r.error().message);
}

std::optional<Error> Run::WriteErr() const {
  std::lock_guard lock(errMu_);
  return writeErr_;
}

}  // namespace mx
