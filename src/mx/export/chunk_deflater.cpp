// Chunks go round a fixed ring: the feeding thread fills the next free one and queues it, workers
// compress queued chunks in any order, and the feeding thread writes them out strictly from the oldest.

#include "mx/export/chunk_deflater.h"

#include <algorithm>
#include <climits>
#include <new>
#include <system_error>

#include <zlib.h>

namespace mx {
namespace {

constexpr size_t kWindow = 32 * 1024;  // Deflate's window: the most of a dictionary that can be used
// Four threads: the workbook is written beside the other files of an export, and more threads mostly
// added chunks in flight (memory) at the end of a large run.
constexpr unsigned kThreadCap = 4;
// Chunks in flight beyond one per thread: the feeding thread fills the next while the oldest waits to be
// written, so no worker idles for want of input.
constexpr size_t kSpareChunks = 2;

}  // namespace

struct ChunkDeflater::chunk {
  std::string in;
  std::string dict;
  std::string out;
  uint32_t crc = 0;
  int rc = Z_OK;
  bool last = false;
  bool done = false;
};

// A raw Deflate stream reused from chunk to chunk.
struct ChunkDeflater::stream {
  explicit stream(int level) {
    z.zalloc = Z_NULL;
    z.zfree = Z_NULL;
    z.opaque = Z_NULL;
    rc = deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  }
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;
  ~stream() {
    if (rc == Z_OK) deflateEnd(&z);
  }

  // Compresses c.in into c.out; any failure lands in c.rc.
  void compress(chunk& c) noexcept {
    c.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(c.in.data()), c.in.size()));
    c.rc = rc != Z_OK ? rc : deflateReset(&z);
    if (c.rc == Z_OK && !c.dict.empty())
      c.rc = deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(c.dict.data()), static_cast<uInt>(c.dict.size()));
    if (c.rc != Z_OK) return;
    try {
      run(c);
    } catch (const std::exception&) {  // out of memory
      c.rc = Z_MEM_ERROR;
    }
  }

 private:
  // Output space is taken without clearing it first. deflateBound leaves room for the whole chunk, so
  // one round is the rule and a larger buffer the fallback.
  void run(chunk& c) {
    size_t fed = 0;
    size_t used = 0;
    bool complete = false;
    size_t want = deflateBound(&z, static_cast<uLong>(c.in.size())) + 64;  // chunks are below 2 GiB
    while (!complete && c.rc == Z_OK) {
      c.out.resize_and_overwrite(want, [&](char* out, size_t room) {
        complete = deflateInto(c, fed, out, used, room);
        return used;
      });
      want *= 2;
    }
  }

  // Deflates the rest of c.in after fed into out after used, until the chunk is complete (true), out is
  // full or the compressor fails (c.rc).
  bool deflateInto(chunk& c, size_t& fed, char* out, size_t& used, size_t room) {
    const int flush = c.last ? Z_FINISH : Z_SYNC_FLUSH;
    while (used < room) {
      const size_t give = std::min<size_t>(c.in.size() - fed, UINT_MAX);
      const size_t space = std::min<size_t>(room - used, UINT_MAX);
      z.next_in = reinterpret_cast<Bytef*>(c.in.data() + fed);
      z.avail_in = static_cast<uInt>(give);
      z.next_out = reinterpret_cast<Bytef*>(out + used);
      z.avail_out = static_cast<uInt>(space);
      const bool allGiven = fed + give == c.in.size();
      const int r = deflate(&z, allGiven ? flush : Z_NO_FLUSH);
      fed += give - z.avail_in;
      used += space - z.avail_out;
      if (r == Z_STREAM_ERROR || (r == Z_BUF_ERROR && z.avail_out != 0 && z.avail_in != 0)) {
        c.rc = r;
        return false;
      }
      // A sync flush is through once it leaves output space unused.
      if (allGiven && z.avail_in == 0 && (c.last ? r == Z_STREAM_END : z.avail_out != 0)) return true;
    }
    return false;
  }

  z_stream z{};
  int rc = Z_OK;
};

ChunkDeflater::ChunkDeflater(int level, unsigned threads, Sink sink)
    : level_(level), maxThreads_(std::max(threads, 1u)), sink_(std::move(sink)), ring_(maxThreads_ + kSpareChunks) {
  workers_.reserve(maxThreads_);  // starting a worker then never moves the others
}

ChunkDeflater::~ChunkDeflater() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

unsigned ChunkDeflater::defaultThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kThreadCap);
}

void ChunkDeflater::push(std::string& data) {
  if (!ok()) {
    data.clear();
    return;
  }
  submit(data, false);
}

Result<DeflateSum> ChunkDeflater::finish(std::string& last) {
  if (ok()) submit(last, true);
  while (inFlight_ > 0) retireOldest();
  if (err_) return std::unexpected(*err_);
  if (zrc_ != 0) return fail("deflate failed (zlib error " + std::to_string(zrc_) + ")");
  return sum_;
}

void ChunkDeflater::submit(std::string& data, bool last) {
  if (inFlight_ == ring_.size()) retireOldest();
  const size_t idx = (head_ + inFlight_) % ring_.size();
  chunk& c = ring_[idx];
  c.in.swap(data);
  data.clear();
  c.dict = tail_;
  if (c.in.size() >= kWindow) {
    tail_.assign(c.in, c.in.size() - kWindow, kWindow);
  } else {
    tail_ += c.in;
    if (tail_.size() > kWindow) tail_.erase(0, tail_.size() - kWindow);
  }
  c.last = last;
  c.done = false;
  ++inFlight_;
  // A worker per chunk in flight, up to the cap. A stream of one chunk needs none; when no thread can
  // start, the chunks are compressed here.
  const bool single = last && inFlight_ == 1 && workers_.empty();
  if (!single && workers_.size() < std::min<size_t>(inFlight_, maxThreads_)) startWorker();
  if (workers_.empty()) {
    stream z(level_);
    z.compress(c);
    c.done = true;
  } else {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(idx);
    }
    queued_.notify_one();
  }
  // Write out whatever is already done, without waiting.
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (inFlight_ == 0 || !ring_[head_].done) break;
    }
    retireOldest();
  }
}

// Waits for the oldest chunk in flight, then writes it (unless the stream has already failed).
void ChunkDeflater::retireOldest() {
  chunk& c = ring_[head_];
  {
    std::unique_lock lock(mu_);
    finished_.wait(lock, [&] { return c.done; });
  }
  if (ok() && c.rc != Z_OK) zrc_ = c.rc;
  if (ok()) {
    if (auto r = sink_(c.out); !r) err_ = r.error();
  }
  sum_.crc = static_cast<uint32_t>(crc32_combine(sum_.crc, c.crc, static_cast<z_off_t>(c.in.size())));
  sum_.size += c.in.size();
  head_ = (head_ + 1) % ring_.size();
  --inFlight_;
}

bool ChunkDeflater::startWorker() {
  try {
    workers_.emplace_back([this] { work(); });
    return true;
  } catch (const std::system_error&) {
    return false;  // the threads already running carry on; with none, the caller compresses
  }
}

void ChunkDeflater::work() {
  stream z(level_);
  for (;;) {
    size_t idx;
    {
      std::unique_lock lock(mu_);
      queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      idx = queue_.front();
      queue_.pop_front();
    }
    z.compress(ring_[idx]);
    {
      std::lock_guard lock(mu_);
      ring_[idx].done = true;
    }
    finished_.notify_one();
  }
}

}  // namespace mx
