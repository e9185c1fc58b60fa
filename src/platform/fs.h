#pragma once
// Files and folders: binary file handles, whole-file reads, appends and atomic replacement, sizes,
// folder creation, removal, the replacing rename and paths.
//
// Paths are UTF-8 everywhere; on Windows every call goes through the wide API. Files are always binary:
// bytes land on disk exactly as written. Failures carry the operation, the path and the system's text
// ("open /x/settings.json: Permission denied"). A path that is empty or holds a NUL byte fails like a
// missing file. A File is owned by one thread at a time; the free functions may be called from any thread
// (each opens and closes its own handle).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

class File {
 public:
  // New files get permission bits 0644 where they apply.
  enum class Mode {
    Read,      // read only; the file must exist
    Truncate,  // read and write; created if missing, emptied if present
    Append,    // write only; created if missing; every write lands at the end
  };

  static base::Result<File> open(std::string_view path, Mode mode);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes silently; call close() to see the error

  bool isOpen() const { return handle_ != -1; }
  // Reads up to size bytes at the current position; 0 at the end of the file.
  base::Result<size_t> read(void* data, size_t size);
  // Writes all bytes or fails. A write that fails part way at the end of the file (a full disk) is taken
  // back where the system allows, so that the file holds none of it.
  base::Result<void> write(const void* data, size_t size);
  base::Result<void> write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Moves the write position (Truncate mode only).
  base::Result<void> seek(uint64_t offset);
  // Forces written data to the disk.
  base::Result<void> sync();
  base::Result<void> close();

  const std::string& path() const { return path_; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE's value
  std::string path_;
};

// The whole file as bytes: "open <path>: ..." or "read <path>: ..." (a folder, or "not enough memory" for
// a file larger than the memory at hand, or "larger than N bytes" past maxBytes). A file that grows or
// shrinks while being read is read to its end, or to maxBytes.
base::Result<std::string> readWholeFile(std::string_view path, uint64_t maxBytes = UINT64_MAX);

// Succeeds when the file can be opened for reading; else the same "open <path>: ..." error.
base::Result<void> checkReadable(std::string_view path);

// Opens the file for appending (created when missing) and adds the bytes, then closes it.
base::Result<void> appendFile(std::string_view path, std::string_view bytes);

// The size of an existing file or folder entry; "stat <path>: ..." when there is none.
base::Result<uint64_t> fileSize(std::string_view path);

// Writes tmpPath through fill, forces it to disk, closes it and renames it over path, so path is either the
// old file or the complete new one, never a part and never missing. On any failure the temporary file is
// removed and the error of the first failing step returned. The parent folder must exist.
// REQUIRES: tmpPath is in the same folder as path and names no file that anyone else uses.
using FillFile = std::function<base::Result<void>(File&)>;
base::Result<void> writeFileAtomic(std::string_view path, std::string_view tmpPath, const FillFile& fill);

// Creates the folder and every missing parent; an existing folder is success.
base::Result<void> makeDirs(std::string_view path);

enum class MakeDirOutcome { Created, Exists };
// Creates one folder whose parent must exist. Exists when something of that name is already there.
base::Result<MakeDirOutcome> makeDir(std::string_view path);

base::Result<void> removeFile(std::string_view path);
// Renames from over to, replacing a file at to in one step: to is the old file or the new one, never
// missing. Fails (changing nothing) when to is a folder. On Windows a target that another process holds
// open is asked for again for about a second before that fails.
base::Result<void> renameReplace(std::string_view from, std::string_view to);

// The names in a folder (files and folders, without "." and ".."), in no particular order.
base::Result<std::vector<std::string>> listDir(std::string_view path);

// Forces a folder's entries (a file renamed into it, say) to the disk. Where a rename is made durable on
// its own (Windows renames write through), this does nothing.
base::Result<void> syncDir(std::string_view path);

// ---- The fault seam, for tests ----
// Every open for writing, write, sync (of a file or a folder), close and replacing rename asks the
// installed hook first; when it answers true, that call fails the way a full or failing disk makes it
// fail: an open, sync, close or rename with the system's error (a close after closing, a rename without
// renaming), a write after landing the first half of its bytes. No program installs a hook. The hook may
// be called from any thread doing file work, one call at a time; installing or removing it while files
// are written is allowed.
enum class FileOp { Open, Write, Sync, Close, Rename };
using FaultHook = std::function<bool(FileOp op, std::string_view path)>;
void setFaultHook(FaultHook hook);  // an empty hook removes the installed one

bool isDir(std::string_view path);
bool exists(std::string_view path);

// The platform's separator between dir and name, unless dir is empty or already ends in one.
std::string joinPath(std::string_view dir, std::string_view name);
// The folder part of a path (empty when the path has none).
std::string parentDir(std::string_view path);
// The path made absolute against the current folder; unchanged when it already is, or on failure.
std::string absolutePath(std::string_view path);

}  // namespace platform
