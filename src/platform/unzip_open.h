#pragma once
// Opening a ZIP archive for reading by a UTF-8 path; on Windows through minizip's wide-character file
// functions, so that folders and names with non-ASCII letters work. Thread-safe; no state.

#include <string>

#include <minizip/unzip.h>

#include "base/error.h"

namespace platform {

// An open archive handle that the caller closes with unzClose. Errors: the system's "open <path>: ..."
// when the file cannot be opened, "zip: not a valid zip file" when it is no archive.
base::Result<unzFile> openUnzip(const std::string& path);

}  // namespace platform
