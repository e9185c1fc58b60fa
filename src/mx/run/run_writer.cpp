#include "mx/run/run.h"

#include <chrono>
#include <mutex>
#include <vector>

// The writer task: appends merged rows to the live files and flushes them on a steady tick, and the
// first live-save error it meets.

namespace mx {

void Run::writerLoop(BoundedQueue<SaveJob>& saves) {
  using Clock = std::chrono::steady_clock;
  auto tick = Clock::now() + kFlushInterval;
  bool dirty = false;
  auto onTick = [&] {
    const auto now = Clock::now();
    tick += kFlushInterval;
    if (tick <= now) tick = now + kFlushInterval;  // ticks missed while busy are not made up
    if (in_.Writer && dirty) {
      noteWriteErr(in_.Writer->Flush());
      dirty = false;
    }
  };
  std::vector<SaveJob> taken;
  for (;;) {
    // A due tick goes first, so that a steady stream of batches cannot hold back the flush.
    if (Clock::now() >= tick) onTick();
    taken.clear();
    switch (saves.PopAllUntil(taken, tick)) {
      case BoundedQueue<SaveJob>::Outcome::Item:
        for (const SaveJob& job : taken) {
          noteWriteErr(in_.Writer->WriteRows(job.block.rows().subspan(job.first)));
          dirty = true;
          if (Clock::now() >= tick) onTick();
        }
        break;
      case BoundedQueue<SaveJob>::Outcome::Timeout:
        onTick();
        break;
      case BoundedQueue<SaveJob>::Outcome::Closed:
        if (in_.Writer && dirty) noteWriteErr(in_.Writer->Flush());
        return;
    }
  }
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
