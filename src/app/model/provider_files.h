#pragma once
// The Providers page's import and export of custom provider files without the window: reading a file and
// merging it into a copy of the list (the page runs this on a background task), the list it leaves when
// the list changed meanwhile, the question before a replace, the texts the page shows and logs, and
// writing an export.
//
// readImport and writeExport touch the file system only and may run on any thread; the rest are pure.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mx/rules/providers.h"

namespace app {

inline constexpr std::string_view kCustomExportName = "mx-custom-providers.json";
inline constexpr std::string_view kCustomTitle = "Custom providers (checked before the built-in rules)";

// A provider file read for an import.
struct ImportRead {
  std::string readError;               // the file could not be read: why (TW-E401); the rest is empty
  std::vector<mx::Provider> accepted;  // the file's providers, normalised, in file order
  std::vector<std::string> skipped;    // the normaliser's messages in file order (entries skipped, or why
                                       // the whole file was refused)
  bool listFound = false;              // the file held a list of providers, perhaps an empty one
  std::vector<mx::Provider> merged;    // accepted merged into the list given (with replace: accepted alone)
};
ImportRead readImport(const std::string& path, std::span<const mx::Provider> given, bool replace);

// The custom list after the import: the task's merge (moved out of read) while the list is still the one
// it was given, else the accepted providers merged into the list as it is now. REQUIRES: something was
// accepted.
std::vector<mx::Provider> importedList(ImportRead& read, std::span<const mx::Provider> given,
                                       std::span<const mx::Provider> now, bool replace);

// Asked before a replace drops a list that is not empty: both counts and the file.
std::string replaceQuestion(size_t now, size_t incoming, std::string_view fileName);

// The box and log line after an import: the counts and, in the box, the first skipped entries by reason.
std::string importMessage(const ImportRead& read, size_t total);
// One log line per skipped entry ("Skipped in list.json: Entry 2 is missing a name."), the first 100, then
// one line with the number of the rest.
std::vector<std::string> skippedLogLines(std::string_view fileName, std::span<const std::string> skipped);

// Nothing accepted: what the TW-E406 box says was wrong (not JSON, not a list, every entry skipped, no list
// of providers, an empty list).
std::string importRefusal(const ImportRead& read);
// Nothing accepted: the detail of the TW-E406 record, the normaliser's messages; empty when it had none
// (a file without a list or with an empty one is recorded nowhere).
std::string importRecord(const ImportRead& read);

// The box of a provider file that could not be read, with the reason below.
std::string unreadableProviderFileText(std::string_view reason);

// The custom label while an import or export runs: "… · importing list.json …".
std::string customLabelWhile(std::string_view activity, std::string_view fileName);

// The export file of list written to path through a temporary file beside it, so a failed write never
// leaves half a file in place of an older export.
base::Result<void> writeExport(const std::string& path, std::span<const mx::Provider> list);
// Exported n custom providers.
std::string exportedMessage(size_t n);

}  // namespace app
