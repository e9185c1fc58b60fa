/*
 * Implements the file operations on POSIX descriptors, with errors returned as text built by
 * osError. writeFile and appendFile differ only in the flag they give writeWith, which opens,
 * writes everything and closes. Fd owns the descriptor, so early error returns do not leak it.
 * Paths are copied into std::string because the system calls need terminated strings.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fileio.h"

namespace platform {

namespace {

// Takes the error code by value, so building the text cannot change it through errno.
std::string osError(std::string_view op, std::string_view path, int err) {
  std::string m(op);
  m += ' ';
  m += path;
  m += ": ";
  m += std::strerror(err);
  return m;
}

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result, so a failed flush at close is seen.
  int close() {
    const int r = ::close(fd_);
    // Cleared even when close failed: a second close in the destructor could hit a descriptor
    // number another thread has just been given.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so one is supplied for the caller's message.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The caller's flag decides what happens to existing content: O_TRUNC empties it, O_APPEND puts
// each write at the end.
IoResult<void> writeWith(std::string_view path, std::string_view bytes, int flags) {
  const std::string p(path);
  Fd fd(::open(p.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
  // The error text is built before Fd's destructor runs, so closing cannot overwrite errno.
  if (!writeAll(fd.get(), bytes)) return std::unexpected(osError("write", path, errno));
  if (fd.close() != 0) return std::unexpected(osError("close", path, errno));
  return {};
}

}  // namespace

IoResult<std::string> readFile(std::string_view path) {
  const std::string p(path);
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("stat", path, errno));
  // Opening a folder read-only succeeds on POSIX, so it is turned away here.
  if (S_ISDIR(st.st_mode)) return std::unexpected(osError("read", path, EISDIR));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(osError("read", path, errno));
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

IoResult<void> writeFile(std::string_view path, std::string_view bytes) {
  return writeWith(path, bytes, O_TRUNC);
}

IoResult<void> appendFile(std::string_view path, std::string_view bytes) {
  return writeWith(path, bytes, O_APPEND);
}

IoResult<void> replaceFile(std::string_view from, std::string_view to) {
  const std::string f(from), t(to);
  // rename swaps the name in one step, but only within one file system; across two it fails.
  if (::rename(f.c_str(), t.c_str()) != 0) return std::unexpected(osError("rename " + f, to, errno));
  return {};
}


std::optional<uint64_t> fileSize(std::string_view path) {
  const std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

IoResult<void> createDirectories(std::string_view path) {
  if (path.empty()) return std::unexpected(osError("mkdir", path, ENOENT));
  // Walk the prefixes from the root; each existing one must be a folder.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    // For "/a/b/c" the prefixes are "/a", "/a/b" and "/a/b/c". The search starts at 1 so that the
    // leading slash does not yield an empty prefix.
    const std::string prefix(path.substr(0, end));
    if (::mkdir(prefix.c_str(), 0755) != 0) {
      // Saved because the stat calls below may overwrite errno.
      const int err = errno;
      struct stat st {};
      if (err != EEXIST) {
        // A parent may exist but be unreadable for mkdir's purposes (EACCES on "/"); go on when it is a folder.
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
          return std::unexpected(osError("mkdir", prefix, err));
      } else if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // The name is taken by something other than a folder, which EEXIST would not make clear.
        return std::unexpected(osError("mkdir", prefix, ENOTDIR));
      }
    }
    // With no further slash, substr took the whole path, so the last folder is done.
    if (end == std::string_view::npos) break;
  }
  return {};
}


}  // namespace platform
