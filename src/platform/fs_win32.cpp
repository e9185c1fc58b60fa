/*
 * Implements the file layer's handles, folder calls and path arithmetic on the wide Win32 API.
 * Paths are checked with usable and widened before they reach the system, and a failed call's
 * error code is turned into text together with the operation and the path. A File holds its handle
 * from open to close, and its writing steps, like renameReplace, consult injectedFault so that
 * tests can make them fail. joinPath and parentDir work on the text alone and never touch the
 * disk.
 */
#include <windows.h>

#include <cwchar>

#include "platform/fs.h"
#include "platform/fs_common.h"
#include "platform/winhandles.h"
#include "platform/wintext.h"

namespace platform {
namespace {

using detail::usable;

std::unexpected<base::Error> sysFail(std::string_view op, std::string_view path, DWORD err) {
  return detail::pathFail(op, path, systemErrorText(err));
}

bool isSep(char c) {
  return c == '\\' || c == '/';
}

// handle_ stores the HANDLE as an integer so that fs.h needs no Windows header; its closed value,
// -1, is also the value of INVALID_HANDLE_VALUE.
HANDLE toHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

// Takes back the last `landed` bytes of a write that failed part way, when they end the file and the
// handle may set the end (an append-only handle may not: those bytes stay).
void dropTail(HANDLE h, size_t landed) {
  // Cutting is right only if the position is the end of the file, since otherwise older bytes
  // follow. With 40 bytes landed on a file of 100, position and size are both 140 and the file is
  // cut back to 100.
  LARGE_INTEGER zero{}, at{}, size{};
  if (landed == 0 || !::SetFilePointerEx(h, zero, &at, FILE_CURRENT) || !::GetFileSizeEx(h, &size) ||
      at.QuadPart != size.QuadPart || at.QuadPart < static_cast<LONGLONG>(landed))
    return;
  LARGE_INTEGER start{};
  start.QuadPart = at.QuadPart - static_cast<LONGLONG>(landed);
  if (::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) (void)::SetEndOfFile(h);
}

// Twenty attempts have nineteen pauses between them, 19 x 50 = 950 ms, besides the time the calls
// themselves take.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplacePauseMs = 50;

// What a replacing rename gives while another process has the target open.
bool refusedWhileOpen(DWORD err) {
  return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

}  // namespace

base::Result<File> File::open(std::string_view path, Mode mode) {
  // Checked before widening, because c_str() would end at an embedded NUL and name a different
  // file.
  if (!usable(path)) return sysFail("open", path, ERROR_INVALID_NAME);
  // Comes before CreateFileW, so an injected failure neither creates the file nor empties an
  // existing one.
  if (mode != Mode::Read && detail::injectedFault(FileOp::Open, path)) return sysFail("open", path, ERROR_DISK_FULL);
  std::wstring w = widen(path);
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (mode == Mode::Truncate) {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
    // Leaving out FILE_SHARE_WRITE keeps a second writer from opening the file while it is being
    // rewritten; readers, renames and deletes remain possible.
    share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  } else if (mode == Mode::Append) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end, like O_APPEND, so other
    // appenders (a second copy of the program writing the same log) may share the file.
    access = FILE_APPEND_DATA | SYNCHRONIZE;
    // Unlike CREATE_ALWAYS, this keeps the content of an existing file.
    disposition = OPEN_ALWAYS;
  }
  HANDLE h = ::CreateFileW(w.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysFail("open", path, ::GetLastError());
  File f;
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
  f.path_ = std::string(path);
  return f;
}

base::Result<size_t> File::read(void* data, size_t size) {
  if (!isOpen()) return sysFail("read", path_, ERROR_INVALID_HANDLE);
  // ReadFile counts in a DWORD, so one call delivers at most 1 GiB; callers must loop until they
  // get 0 instead of expecting size bytes.
  const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(toHandle(handle_), data, chunk, &got, nullptr)) return sysFail("read", path_, ::GetLastError());
  return static_cast<size_t>(got);
}

base::Result<void> File::write(const void* data, size_t size) {
  if (!isOpen()) return sysFail("write", path_, ERROR_INVALID_HANDLE);
  const HANDLE h = toHandle(handle_);
  const char* p = static_cast<const char*>(data);
  // An injected fault lands half of the bytes, then finds the disk full.
  const size_t limit = detail::injectedFault(FileOp::Write, path_) ? size / 2 : size;
  size_t done = 0;
  // The error code arrives by value, so the system calls in dropTail cannot replace it before the
  // message is made.
  auto failed = [&](DWORD err) {
    dropTail(h, done);
    return sysFail("write", path_, err);
  };
  while (done < size) {
    // Reached only with an injected fault: for 10 bytes limit is 5, the first pass can land 5, and
    // the next stops here with done at 5. Otherwise limit equals size and the loop condition ends
    // first.
    if (done == limit) return failed(ERROR_DISK_FULL);
    const size_t left = limit - done;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!::WriteFile(h, p + done, chunk, &wrote, nullptr)) return failed(::GetLastError());
    if (wrote == 0) return failed(ERROR_WRITE_FAULT);
    done += wrote;
  }
  return {};
}

base::Result<void> File::seek(uint64_t offset) {
  if (!isOpen()) return sysFail("seek", path_, ERROR_INVALID_HANDLE);
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(toHandle(handle_), li, nullptr, FILE_BEGIN)) return sysFail("seek", path_, ::GetLastError());
  return {};
}

base::Result<void> File::sync() {
  if (!isOpen()) return sysFail("sync", path_, ERROR_INVALID_HANDLE);
  if (detail::injectedFault(FileOp::Sync, path_)) return sysFail("sync", path_, ERROR_WRITE_FAULT);
  if (!::FlushFileBuffers(toHandle(handle_))) return sysFail("sync", path_, ::GetLastError());
  return {};
}

base::Result<void> File::close() {
  if (!isOpen()) return {};
  HANDLE h = toHandle(handle_);
  // Cleared before CloseHandle, so that even after a failed close the handle is not closed twice;
  // a later close() or the destructor finds nothing to do.
  handle_ = -1;
  if (!::CloseHandle(h)) return sysFail("close", path_, ::GetLastError());
  // Asked only after the real close, so an injected failure does not leak the handle.
  if (detail::injectedFault(FileOp::Close, path_)) return sysFail("close", path_, ERROR_WRITE_FAULT);
  return {};
}

base::Result<uint64_t> fileSize(std::string_view path) {
  if (!usable(path)) return sysFail("stat", path, ERROR_INVALID_NAME);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data))
    return sysFail("stat", path, ::GetLastError());
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined. A high part of 1 and
  // a low part of 5 give 4294967301.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::unexpected<base::Error> detail::existsFail(std::string_view op, std::string_view path) {
  return sysFail(op, path, ERROR_ALREADY_EXISTS);
}

base::Result<MakeDirOutcome> makeDir(std::string_view path) {
  if (!usable(path)) return sysFail("mkdir", path, ERROR_INVALID_NAME);
  std::wstring w = widen(path);
  if (!::CreateDirectoryW(w.c_str(), nullptr)) {
    DWORD err = ::GetLastError();
    // The existing entry may be a file as well as a folder; makeDirs tells them apart with isDir.
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return MakeDirOutcome::Exists;
    return sysFail("mkdir", path, err);
  }
  return MakeDirOutcome::Created;
}

base::Result<void> removeFile(std::string_view path) {
  if (!usable(path)) return sysFail("remove", path, ERROR_INVALID_NAME);
  std::wstring w = widen(path);
  if (!::DeleteFileW(w.c_str())) return sysFail("remove", path, ::GetLastError());
  return {};
}

base::Result<std::vector<std::string>> listDir(std::string_view path) {
  if (!usable(path)) return sysFail("list", path, ERROR_INVALID_NAME);
  WIN32_FIND_DATAW found;
  // FindFirstFileW already delivers the first entry, hence the do-while below; testing after
  // FindNextFileW would lose it.
  const UniqueFindHandle search(::FindFirstFileW(widen(joinPath(path, "*")).c_str(), &found));
  if (!search) return sysFail("list", path, ::GetLastError());
  std::vector<std::string> names;
  do {
    std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search.get(), &found));
  return names;
}

base::Result<void> renameReplace(std::string_view from, std::string_view to) {
  if (!usable(from)) return sysFail("rename", from, ERROR_INVALID_NAME);
  if (!usable(to)) return sysFail("rename", to, ERROR_INVALID_NAME);
  // Asked under the target's path and before anything moves, so both files stay as they were.
  if (detail::injectedFault(FileOp::Rename, to)) return sysFail("rename", to, ERROR_DISK_FULL);
  std::wstring f = widen(from), t = widen(to);
  // Another program reading the old file (a virus scanner, a backup, an editor) holds it open for a
  // moment, and the system refuses to replace it meanwhile: asked again for about a second, the replace
  // waits for that reader to let go instead of failing the save.
  for (int attempt = 1;; ++attempt) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which could leave a partial target.
    if (::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD err = ::GetLastError();
    // A folder at the target is also refused with access denied, which waiting cannot cure, so it
    // fails at once. err is saved first because isDir makes system calls of its own.
    if (!refusedWhileOpen(err) || attempt == kReplaceAttempts || isDir(to)) return sysFail("rename", to, err);
    ::Sleep(kReplacePauseMs);
  }
}

base::Result<void> syncDir(std::string_view) {
  return {};  // renameReplace writes through
}

bool isDir(std::string_view path) {
  if (!usable(path)) return false;
  DWORD a = ::GetFileAttributesW(widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory test alone would take a missing
  // path for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(std::string_view path) {
  if (!usable(path)) return false;
  return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // A bare drive gets no separator: "C:" and "x" give "C:x", relative to that drive's current
  // folder, while "C:\x" would start at its root.
  if (!out.empty() && !isSep(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
  out += name;
  return out;
}

std::string parentDir(std::string_view path) {
  // The root of the path ("C:\", "\\server\share\", "\") is never split off.
  size_t rootLen = 0;
  if (path.size() >= 2 && path[1] == ':') {
    // "C:\a" has a root of 3 characters, the drive-relative "C:a" one of 2.
    rootLen = (path.size() >= 3 && isSep(path[2])) ? 3 : 2;
  } else if (path.size() >= 2 && isSep(path[0]) && isSep(path[1])) {
    size_t server = path.find_first_of("\\/", 2);
    size_t share = server == std::string_view::npos ? server : path.find_first_of("\\/", server + 1);
    // For "\\srv\share\x" the separators are found at 5 and 11, so the root is the first 12
    // characters; without one after the share, the whole path is root.
    rootLen = share == std::string_view::npos ? path.size() : share + 1;
  } else if (!path.empty() && isSep(path[0])) {
    rootLen = 1;
  }
  while (path.size() > rootLen && isSep(path.back())) path.remove_suffix(1);
  // A bare root such as "C:\" has no parent, and the empty result ends the climb in makeDirs.
  if (path.size() <= rootLen) return {};
  size_t sep = path.find_last_of("\\/");
  // In "C:\a" the last separator, at 2, belongs to the root of 3, so the parent is "C:\"; a plain
  // "a" has no root and gives an empty text.
  if (sep == std::string_view::npos || sep < rootLen) return std::string(path.substr(0, rootLen));
  std::string_view parent = path.substr(0, sep);
  while (parent.size() > rootLen && isSep(parent.back())) parent.remove_suffix(1);
  if (parent.size() < rootLen) parent = path.substr(0, rootLen);
  return std::string(parent);
}

std::string absolutePath(std::string_view path) {
  if (!usable(path)) return std::string(path);
  std::wstring w = widen(path);
  // The sizing call counts the closing NUL, the second does not: "C:\a" gives 5, then 4. So got >=
  // n means the result no longer fits, as when the current folder changed in between.
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string(path);
  std::wstring out(n, L'\0');
  DWORD got = ::GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
  if (got == 0 || got >= n) return std::string(path);
  out.resize(got);
  return narrow(out);
}

}  // namespace platform
