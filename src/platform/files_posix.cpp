#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files.h"

namespace platform {

namespace {

mx::Error osError(const char* op, const std::string& path, int err) {
  return mx::Error{std::string(op) + " " + path + ": " + std::strerror(err)};
}

// Closes the descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

mx::Result<std::string> readWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("read", path, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(osError("read", path, EISDIR));
  // A file larger than the memory at hand is a failure to read it, not the end of the program.
  try {
    std::string data;
    // The size is a hint only: a file that grows or shrinks while being read is read to its end.
    size_t used = 0;
    data.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 64 * 1024);
    for (;;) {
      if (used == data.size()) data.resize(data.size() * 2);
      const ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(osError("read", path, errno));
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    data.resize(used);
    return data;
  } catch (const std::bad_alloc&) {
    return mx::fail("read " + path + ": not enough memory");
  }
}

mx::Result<void> checkReadable(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
  return {};
}

}  // namespace platform
