#pragma once
// Files and folders: binary file handles, folder creation, removal, the replacing rename and paths.
//
// Paths are UTF-8 everywhere; on Windows every call goes through the wide API. Files are always binary:
// bytes land on disk exactly as written. Failures carry the operation, the path and the system's text.
// A File is owned by one thread at a time; the free functions may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "mx/error.h"

namespace platform {

class File {
 public:
  enum class Mode {
    Truncate,  // read and write; created if missing, emptied if present
    Append,    // write only; created if missing; every write lands at the end
  };

  static mx::Result<File> open(std::string_view path, Mode mode);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes silently; call close() to see the error

  bool isOpen() const;
  // Writes all bytes or fails.
  mx::Result<void> write(const void* data, size_t size);
  // Moves the write position (Truncate mode only).
  mx::Result<void> seek(uint64_t offset);
  // Forces written data to the disk.
  mx::Result<void> sync();
  mx::Result<void> close();

  const std::string& path() const { return path_; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE's value
  std::string path_;
};

// Creates the folder and every missing parent; an existing folder is success.
mx::Result<void> makeDirs(std::string_view path);

enum class MakeDirOutcome { Created, Exists };
// Creates one folder whose parent must exist. Exists when something of that name is already there.
mx::Result<MakeDirOutcome> makeDir(std::string_view path);

mx::Result<void> removeFile(std::string_view path);
// Renames from over to, replacing a file at to in one step: to is the old file or the new one, never
// missing. Fails (changing nothing) when to is a folder.
mx::Result<void> renameReplace(std::string_view from, std::string_view to);

bool isDir(std::string_view path);
bool exists(std::string_view path);

// The platform's separator between dir and name, unless dir is empty or already ends in one.
std::string joinPath(std::string_view dir, std::string_view name);
// The folder part of a path (empty when the path has none).
std::string parentDir(std::string_view path);
// The path made absolute against the current folder; unchanged when it already is, or on failure.
std::string absolutePath(std::string_view path);


}  // namespace platform
