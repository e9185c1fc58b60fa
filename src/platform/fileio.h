#pragma once
// Whole-file reads and writes, appends, sizes, replacing renames and folder creation for the logic.
//
// Paths are UTF-8 text on every system; on Windows they go through the wide API, so any user or folder
// name works. Files are always binary: bytes are written and read exactly as given. Errors carry the
// operation, the path and the system's own text ("open /x/settings.json: Permission denied").
// Every function is thread-safe (each call opens and closes its own handle).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"  // joinPath, removeFile

namespace platform {

template <typename T>
using IoResult = std::expected<T, std::string>;

// The whole content of a file.
IoResult<std::string> readFile(std::string_view path);

// Creates or truncates the file and writes the bytes (permission bits 0644 where they apply).
IoResult<void> writeFile(std::string_view path, std::string_view bytes);

// Opens the file for appending (created when missing, 0644) and adds the bytes in one write.
IoResult<void> appendFile(std::string_view path, std::string_view bytes);

// Renames from over to, replacing an existing file at to.
IoResult<void> replaceFile(std::string_view from, std::string_view to);


// The size of an existing file or folder entry; nullopt when there is none or it cannot be examined.
std::optional<uint64_t> fileSize(std::string_view path);

// Creates the folder and every missing parent (0755 where it applies). An existing folder is success.
IoResult<void> createDirectories(std::string_view path);


// Writes the bytes to tmpPath and renames it over target, so target is either the old file or the
// complete new one. On any failure the temporary file is removed and target is left as it was.
// REQUIRES: tmpPath is in the same folder as target and names no file that anyone else uses.
IoResult<void> writeFileAtomic(std::string_view target, std::string_view bytes, std::string_view tmpPath);

}  // namespace platform
