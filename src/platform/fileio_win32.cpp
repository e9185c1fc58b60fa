/*
 * Implements the file operations on Win32 handles, with paths widened before each call and errors
 * returned as text. writeFile and appendFile pass writeWith the access and disposition that set
 * them apart. Handle owns the open file, so early error returns do not leak it. Folder creation
 * goes through std::filesystem instead.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/fileio.h"
#include "platform/wintext.h"

namespace platform {

namespace {

std::string errorText(DWORD err) {
  return systemErrorText(err);
}

std::string osError(std::string_view op, std::string_view path, DWORD err) {
  std::string m(op);
  m += ' ';
  m += path;
  m += ": ";
  m += errorText(err);
  return m;
}

// Owns a file handle and closes it on every way out. INVALID_HANDLE_VALUE marks it as empty, since
// CreateFileW reports failure with that and not with null.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    const BOOL ok = CloseHandle(h_);
    // Cleared even after a failed close, so the destructor does not close the handle again.
    h_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE h_;
};

// Lets others read, write, rename or delete the file while it is open here, much as POSIX does.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

IoResult<void> writeWith(std::string_view path, std::string_view bytes, DWORD access, DWORD disposition) {
  Handle h(CreateFileW(widen(path).c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return std::unexpected(osError("open", path, GetLastError()));
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so larger content goes out in pieces of at most 0x40000000
    // bytes.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    // Success with zero bytes written also counts as failure, or the loop would not end.
    if (!WriteFile(h.get(), bytes.data(), chunk, &written, nullptr) || written == 0)
      return std::unexpected(osError("write", path, GetLastError()));
    bytes.remove_prefix(written);
  }
  if (!h.close()) return std::unexpected(osError("close", path, GetLastError()));
  return {};
}

}  // namespace

IoResult<std::string> readFile(std::string_view path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so it fails here as an open
  // error.
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr));
  if (!h.valid()) return std::unexpected(osError("open", path, GetLastError()));
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return std::unexpected(osError("read", path, GetLastError()));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

IoResult<void> writeFile(std::string_view path, std::string_view bytes) {
  return writeWith(path, bytes, GENERIC_WRITE, CREATE_ALWAYS);
}

IoResult<void> appendFile(std::string_view path, std::string_view bytes) {
  // FILE_APPEND_DATA without general write access makes the system put each write at the end of
  // the file.
  return writeWith(path, bytes, FILE_APPEND_DATA, OPEN_ALWAYS);
}

IoResult<void> replaceFile(std::string_view from, std::string_view to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return std::unexpected(osError("rename " + std::string(from), to, GetLastError()));
  return {};
}


std::optional<uint64_t> fileSize(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

IoResult<void> createDirectories(std::string_view path) {
  // The library walks drive letters and UNC prefixes correctly and calls the wide API underneath.
  std::error_code ec;
  const std::filesystem::path p(widen(path));
  if (path.empty()) return std::unexpected(osError("mkdir", path, ERROR_PATH_NOT_FOUND));
  std::filesystem::create_directories(p, ec);
  if (ec) return std::unexpected("mkdir " + std::string(path) + ": " + ec.message());
  // Catches a path whose name is taken by something other than a folder; is_directory also answers
  // false when the check itself fails.
  if (!std::filesystem::is_directory(p, ec)) return std::unexpected(osError("mkdir", path, ERROR_DIRECTORY));
  return {};
}


}  // namespace platform
