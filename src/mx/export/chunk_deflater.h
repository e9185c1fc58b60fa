#pragma once
// One raw Deflate stream (no zlib or gzip wrapper) compressed on several threads, the way parallel gzip
// tools do it. The caller hands the stream over in chunks; each chunk is compressed on its own, primed
// with the last 32 KiB before it as dictionary, and ends on a byte boundary (a sync flush), so the
// compressed chunks written one after another form one valid stream; the last chunk closes it. The
// stream's CRC-32 is joined from the chunks'. The bytes depend only on the level and where the chunks
// end, never on the number of threads.
//
// Chunks must be less than 2 GiB each. Memory is bounded: at most two chunks more than threads are in flight, and push
// waits while all are. Compressed bytes reach the sink in stream order, always on the thread that calls push or finish.
// Not thread-safe: one stream per instance, fed from one thread. The destructor stops and joins the workers, also for a
// stream abandoned before finish. A one-chunk stream is compressed on the caller's thread and starts none.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mx/error.h"

namespace mx {

// Size and CRC-32 of the uncompressed stream.
struct DeflateSum {
  uint64_t size = 0;
  uint32_t crc = 0;
};

class ChunkDeflater {
 public:
  using Sink = std::function<Result<void>(std::string_view compressed)>;

  // REQUIRES: threads >= 1; level is a zlib level (0..9 or Z_DEFAULT_COMPRESSION).
  ChunkDeflater(int level, unsigned threads, Sink sink);
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;
  ~ChunkDeflater();

  // Takes the chunk's bytes; chunk comes back empty, holding a used buffer's capacity for the next one.
  // After a failure chunks are dropped.
  void push(std::string& chunk);
  // Takes the last chunk (may be empty), waits for every chunk and writes the rest. The first failure:
  // the sink's own error, or a compression error (see zlibError).
  Result<DeflateSum> finish(std::string& last);

  bool ok() const { return !err_ && zrc_ == 0; }
  // The zlib code of a failed compression; 0 when none failed.
  int zlibError() const { return zrc_; }

  // Threads worth using on this machine: its hardware threads, at most 8.
  static unsigned defaultThreads();

 private:
  struct chunk;
  struct stream;

  void submit(std::string& data, bool last);
  void retireOldest();
  bool startWorker();
  void work();

  int level_;
  unsigned maxThreads_;
  Sink sink_;
  std::vector<chunk> ring_;  // fixed size: workers hold references into it
  size_t head_ = 0;          // oldest chunk in flight
  size_t inFlight_ = 0;
  std::string tail_;  // the stream's last 32 KiB so far: the next chunk's dictionary
  DeflateSum sum_;
  std::optional<Error> err_;
  int zrc_ = 0;

  std::mutex mu_;  // guards queue_, stop_ and every chunk's done
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<size_t> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace mx
