// The parts of the file facility that are the same on every system, built on File and the free functions.

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/fs.h"
#include "platform/fs_common.h"

namespace platform {
namespace {

std::unexpected<base::Error> outOfMemory(std::string_view path) {
  return detail::pathFail("read", path, "not enough memory");
}

struct faultSeam {
  std::atomic<bool> installed{false};  // spares every file call the lock when no test is looking
  std::mutex mu;
  FaultHook hook;  // guarded by mu
};

faultSeam& seam() {
  static faultSeam s;
  return s;
}

}  // namespace

void setFaultHook(FaultHook hook) {
  faultSeam& s = seam();
  std::lock_guard lock(s.mu);
  s.installed = static_cast<bool>(hook);
  s.hook = std::move(hook);
}

bool detail::injectedFault(FileOp op, std::string_view path) {
  faultSeam& s = seam();
  if (!s.installed.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(s.mu);
  return s.hook && s.hook(op, path);
}

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  (void)close();
}

base::Result<std::string> readWholeFile(std::string_view path, uint64_t maxBytes) {
  auto file = File::open(path, File::Mode::Read);
  if (!file) return std::unexpected(file.error());
  const auto tooLarge = [&] {
    return detail::pathFail("read", path, "larger than " + std::to_string(maxBytes) + " bytes");
  };
  // The size is a hint only: a file that grows or shrinks while being read is read to its end.
  const uint64_t size = fileSize(path).value_or(0);
  if (size > maxBytes) return tooLarge();
  // A file larger than the memory at hand is a failure to read it, not the end of the program.
  try {
    std::string data;
    size_t used = 0;
    data.resize(size > 0 ? static_cast<size_t>(size) + 1 : 64 * 1024);
    for (;;) {
      if (used == data.size()) data.resize(data.size() * 2);
      const auto got = file->read(data.data() + used, data.size() - used);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      used += *got;
      if (used > maxBytes) return tooLarge();
    }
    data.resize(used);
    return data;
  } catch (const std::bad_alloc&) {
    return outOfMemory(path);
  } catch (const std::length_error&) {  // a size beyond what a string can hold at all
    return outOfMemory(path);
  }
}

base::Result<void> checkReadable(std::string_view path) {
  auto file = File::open(path, File::Mode::Read);
  if (!file) return std::unexpected(file.error());
  return {};
}

base::Result<void> appendFile(std::string_view path, std::string_view bytes) {
  auto file = File::open(path, File::Mode::Append);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write(bytes); !w) return w;
  return file->close();
}

base::Result<void> writeFileAtomic(std::string_view path, std::string_view tmpPath, const FillFile& fill) {
  auto file = File::open(tmpPath, File::Mode::Truncate);
  if (!file) return std::unexpected(file.error());
  auto abandon = [&](const base::Error& e) -> base::Result<void> {
    (void)file->close();
    (void)removeFile(tmpPath);
    return std::unexpected(e);
  };
  if (auto r = fill(*file); !r) return abandon(r.error());
  // On disk before the rename, so that the name never points at a file the system has not written.
  if (auto r = file->sync(); !r) return abandon(r.error());
  if (auto r = file->close(); !r) return abandon(r.error());
  // A replacing rename: the old file stays whole until the new one takes its name.
  if (auto r = renameReplace(tmpPath, path); !r) {
    (void)removeFile(tmpPath);
    return r;
  }
  return {};
}

base::Result<void> makeDirs(std::string_view path) {
  if (isDir(path)) return {};
  const std::string parent = parentDir(path);
  if (!parent.empty() && parent != path) {
    if (auto r = makeDirs(parent); !r) return r;
  }
  auto made = makeDir(path);
  if (!made) return std::unexpected(made.error());
  if (*made == MakeDirOutcome::Exists && !isDir(path)) return detail::existsFail("mkdir", path);
  return {};
}

}  // namespace platform
