#include "platform/files.h"

#include <new>

#include <windows.h>

#include "platform/wintext.h"

namespace platform {

namespace {

mx::Error osError(const char* op, const std::string& path, DWORD code) {
  return mx::Error{std::string(op) + " " + path + ": " + systemErrorText(code)};
}

// Closes the handle on every path.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

HANDLE openForReading(const std::string& path) {
  return CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

mx::Result<std::string> readWholeFile(const std::string& path) {
  Handle h(openForReading(path));
  if (h.get() == INVALID_HANDLE_VALUE) return std::unexpected(osError("open", path, GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) return std::unexpected(osError("read", path, GetLastError()));
  // A file larger than the memory at hand is a failure to read it, not the end of the program.
  try {
    std::string data;
    // The size is a hint only: a file that grows or shrinks while being read is read to its end.
    size_t used = 0;
    data.resize(size.QuadPart > 0 ? static_cast<size_t>(size.QuadPart) + 1 : 64 * 1024);
    for (;;) {
      if (used == data.size()) data.resize(data.size() * 2);
      const size_t want = data.size() - used;
      const DWORD chunk = want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want);
      DWORD got = 0;
      if (!ReadFile(h.get(), data.data() + used, chunk, &got, nullptr)) {
        return std::unexpected(osError("read", path, GetLastError()));
      }
      if (got == 0) break;
      used += got;
    }
    data.resize(used);
    return data;
  } catch (const std::bad_alloc&) {
    return mx::fail("read " + path + ": not enough memory");
  }
}

mx::Result<void> checkReadable(const std::string& path) {
  Handle h(openForReading(path));
  if (h.get() == INVALID_HANDLE_VALUE) return std::unexpected(osError("open", path, GetLastError()));
  return {};
}

}  // namespace platform
