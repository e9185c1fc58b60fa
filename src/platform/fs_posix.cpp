/*
 * Implements file and directory operations on POSIX system calls, turning a failed call's errno
 * into an error value that names the operation and the path. Functions that hand a path to the
 * system first reject one that is empty or holds a NUL, then copy it to a std::string, since a
 * string_view need not be terminated. An open file keeps its path beside its descriptor for later
 * error texts. To replace a file durably, write and sync the new one, rename it over the old one,
 * then sync the directory.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/fs.h"
#include "platform/fs_common.h"

namespace platform {
namespace {

using detail::usable;

// The code is a parameter so that callers can pass errno as it stood at the failure, or a fixed
// code when no system call has failed.
std::unexpected<base::Error> sysFail(std::string_view op, std::string_view path, int err) {
  return detail::pathFail(op, path, std::strerror(err));
}

// Takes back the last `landed` bytes of a write that failed part way, when they end the file.
void dropTail(int fd, size_t landed) {
  struct stat st {};
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  // With 5 bytes landed and the file now at 105, at is 105 and start becomes 100. If the position
  // is not the file's end, cutting would remove bytes this write did not add, so nothing is done.
  if (landed == 0 || at < 0 || ::fstat(fd, &st) != 0 || at != st.st_size) return;
  const off_t start = at - static_cast<off_t>(landed);
  // ftruncate leaves the position where it was, so it is moved back too; otherwise the next write
  // would leave a gap of zeros.
  if (start >= 0 && ::ftruncate(fd, start) == 0) (void)::lseek(fd, start, SEEK_SET);
}

}  // namespace

base::Result<File> File::open(std::string_view path, Mode mode) {
  if (!usable(path)) return sysFail("open", path, ENOENT);
  // Tested before the system call, so an injected failure of a Truncate leaves the old contents in
  // place.
  if (mode != Mode::Read && detail::injectedFault(FileOp::Open, path)) return sysFail("open", path, ENOSPC);
  std::string p(path);
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::Truncate:
      flags |= O_CREAT | O_RDWR | O_TRUNC;
      break;
    case Mode::Append:
      flags |= O_CREAT | O_WRONLY | O_APPEND;
      break;
  }
  // A signal can interrupt open before it takes effect, so EINTR means try again. The mode 0644
  // matters only when the file is created, and the umask narrows it.
  int fd;
  do fd = ::open(p.c_str(), flags, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return sysFail("open", path, errno);
  File f;
  f.handle_ = fd;
  f.path_ = std::move(p);
  return f;
}

// May deliver fewer bytes than asked for; with a nonzero size, 0 means the end of the file.
base::Result<size_t> File::read(void* data, size_t size) {
  if (handle_ < 0) return sysFail("read", path_, EBADF);
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return sysFail("read", path_, errno);
  }
}

// Succeeds only when all the bytes are written: the system may take a part, and the loop goes on
// from done. A size of 0 succeeds at once, even under an injected fault.
base::Result<void> File::write(const void* data, size_t size) {
  if (handle_ < 0) return sysFail("write", path_, EBADF);
  const int fd = static_cast<int>(handle_);
  const char* p = static_cast<const char*>(data);
  // An injected fault lands half of the bytes, then finds the disk full.
  const size_t limit = detail::injectedFault(FileOp::Write, path_) ? size / 2 : size;
  size_t done = 0;
  // err is copied before dropTail runs, whose own system calls may overwrite errno.
  auto failed = [&](int err) {
    dropTail(fd, done);
    return sysFail("write", path_, err);
  };
  while (done < size) {
    // Without a fault limit equals size, so the loop ends before this can hold. With one, a size
    // of 10 gives a limit of 5: five bytes land, this line fails and dropTail takes them back.
    if (done == limit) return failed(ENOSPC);
    const ssize_t n = ::write(fd, p + done, limit - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) return failed(EIO);  // no progress and no reason: do not spin
    done += static_cast<size_t>(n);
  }
  return {};
}

// An offset too large for off_t turns negative, which lseek refuses for a regular file.
base::Result<void> File::seek(uint64_t offset) {
  if (handle_ < 0) return sysFail("seek", path_, EBADF);
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
    return sysFail("seek", path_, errno);
  return {};
}

base::Result<void> File::sync() {
  if (handle_ < 0) return sysFail("sync", path_, EBADF);
  if (detail::injectedFault(FileOp::Sync, path_)) return sysFail("sync", path_, EIO);
  // EINVAL says that this kind of descriptor, a pipe for example, cannot be synced; that counts as
  // success.
  if (::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) return sysFail("sync", path_, errno);
  return {};
}

// handle_ is cleared before the system call, so a second close does nothing and succeeds. The
// fault is tested after the real close, so an injected failure leaks no descriptor.
base::Result<void> File::close() {
  if (handle_ < 0) return {};
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  // close is not retried on EINTR: the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) return sysFail("close", path_, errno);
  if (detail::injectedFault(FileOp::Close, path_)) return sysFail("close", path_, EIO);
  return {};
}

base::Result<uint64_t> fileSize(std::string_view path) {
  if (!usable(path)) return sysFail("stat", path, ENOENT);
  std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return sysFail("stat", path, errno);
  return static_cast<uint64_t>(st.st_size);
}

std::unexpected<base::Error> detail::existsFail(std::string_view op, std::string_view path) {
  return sysFail(op, path, EEXIST);
}

// Exists also covers a plain file of that name; isDir tells the two apart. A missing parent
// directory is an error.
base::Result<MakeDirOutcome> makeDir(std::string_view path) {
  if (!usable(path)) return sysFail("mkdir", path, ENOENT);
  std::string p(path);
  if (::mkdir(p.c_str(), 0777) != 0) {
    if (errno == EEXIST) return MakeDirOutcome::Exists;
    return sysFail("mkdir", path, errno);
  }
  return MakeDirOutcome::Created;
}

base::Result<void> removeFile(std::string_view path) {
  if (!usable(path)) return sysFail("remove", path, ENOENT);
  std::string p(path);
  if (::unlink(p.c_str()) != 0) return sysFail("remove", path, errno);
  return {};
}

// Returns bare names without the directory, in the system's order, which is not sorted.
base::Result<std::vector<std::string>> listDir(std::string_view path) {
  if (!usable(path)) return sysFail("list", path, ENOENT);
  DIR* dir = ::opendir(std::string(path).c_str());
  if (!dir) return sysFail("list", path, errno);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// The target is swapped atomically: others see either the old file or the new one. Both paths must
// be on one file system.
base::Result<void> renameReplace(std::string_view from, std::string_view to) {
  if (!usable(from)) return sysFail("rename", from, ENOENT);
  if (!usable(to)) return sysFail("rename", to, ENOENT);
  if (detail::injectedFault(FileOp::Rename, to)) return sysFail("rename", to, ENOSPC);
  std::string f(from), t(to);
  if (::rename(f.c_str(), t.c_str()) != 0) return sysFail("rename", to, errno);
  return {};
}

base::Result<void> syncDir(std::string_view path) {
  if (!usable(path)) return sysFail("sync", path, ENOENT);
  if (detail::injectedFault(FileOp::Sync, path)) return sysFail("sync", path, EIO);
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysFail("sync", path, errno);
  const int rc = ::fsync(fd);
  // Saved because close may overwrite errno; it has a meaning only when rc is not 0.
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return sysFail("sync", path, err);
  return {};
}

bool isDir(std::string_view path) {
  if (!usable(path)) return false;
  std::string p(path);
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at a link itself, so a link whose target is gone still exists here, while isDir and
// fileSize follow links.
bool exists(std::string_view path) {
  if (!usable(path)) return false;
  std::string p(path);
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// "a//b" gives "a", "/a" gives "/" and a bare "a" gives an empty string. "/" is its own parent, so
// a loop that climbs must stop there.
std::string parentDir(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent.empty() ? "/" : parent);
}

// Only puts the current directory in front; ".." and links are not resolved. If getcwd fails, the
// path comes back still relative.
std::string absolutePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return std::string(path);
  return joinPath(buf, path);
}

}  // namespace platform
