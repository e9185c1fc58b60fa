#pragma once
// The table of the application's error codes (named in mx/error_codes.h) with their sections and user
// sentences, the error log "error.log" and the masking that every text bound for a log passes.
//
// Thread-safety: every function may be called from any thread at once. The code table and the masking
// expressions are built before main and never change; Report and SetLogDir share one mutex, so records
// never interleave and the size check, the rotation and the append happen as one step in this process.

#include <string>
#include <string_view>

#include "mx/error_codes.h"

namespace apperr {

// A code's row in the table; nullptr for a code that is not in it.
struct CodeInfo {
  std::string_view code;
  std::string_view section;
  std::string_view userText;
};
const CodeInfo* lookup(std::string_view code);

// The sentence for a message box, with the code appended: "A sort is already running. (Error code TW-E501)".
// An unknown code is answered as TW-E901.
std::string UserText(std::string_view code);

// Appends one masked record to error.log in the log folder and returns the code recorded (the given
// code, or TW-E901 when the table does not have it). Never fails: when no folder is set, or the folder
// or file cannot be written, the record is lost silently. The file is renamed to error.log.1 (replacing
// an older one) before a record is added once it has grown past 2 MiB.
std::string Report(std::string_view code, std::string_view detail, std::string_view context);

// Hides key-shaped tokens (all but the last group), whole words of 32 or more hexadecimal digits and
// the values of secret-looking name/value pairs.
std::string Mask(std::string_view text);

// The folder of error.log; empty (the start) means Report writes nothing.
void SetLogDir(std::string folder);

// Rotation threshold: a file larger than this is rotated before the next record.
inline constexpr unsigned long long kMaxLogBytes = 2ULL * 1024 * 1024;

}  // namespace apperr
