#pragma once
// Reading whole files. Paths are UTF-8 everywhere in the program; on Windows they reach the wide API.
// Files are always read in binary mode. Thread-safe; no state.

#include <string>

#include "mx/error.h"

namespace platform {

// The whole file as bytes. Errors carry the system's text: "open <path>: ..." or "read <path>: ...".
mx::Result<std::string> readWholeFile(const std::string& path);

// Succeeds when the file can be opened for reading; else the same "open <path>: ..." error.
mx::Result<void> checkReadable(const std::string& path);

}  // namespace platform
