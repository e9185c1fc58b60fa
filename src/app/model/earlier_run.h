#pragma once
// "Open run…" and "Retry failed (N)" of the Results page without its window: an earlier run read back from
// its folder into a run the pages show, the note that names the run shown, the line logged, and the retry
// button's caption and state.
//
// Free functions; readRunFolder touches the file system only and is meant for a background task.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/pending_report.h"
#include "mx/run/run.h"

namespace app {

// The rows of the folder's combined CSV exactly as they were written (the formula guard undone), as an
// ended run. A folder without a combined CSV that reads as a run's: TW-E401 with the folder and the
// reason, context "open run".
std::expected<std::shared_ptr<mx::Run>, PendingReport> readRunFolder(const std::string& folder);

// The name the pages give a run folder: its last component (the whole path for a drive's root).
std::string runName(std::string_view folder);

// A page's line with the run it shows: "9 results — 2026-12-24_081502-p4120-1-3fa9" for a run read back
// from that folder; the line unchanged when openedFolder is empty (a sort of this session).
std::string withRunName(std::string line, std::string_view openedFolder);

// "Opened run 2026-12-24_081502-p4120-1-3fa9: 1,234 rows."
std::string openedRunLine(std::string_view folder, size_t rows);

// "Retry failed (3)", or "Retry failed" while the count is not known (no run, or its rows not counted).
std::string retryCaption(std::optional<size_t> unanswered);
// The retry starts a sort: only with addresses to retry and while no sort runs.
bool retryEnabled(std::optional<size_t> unanswered, bool sortRunning);

}  // namespace app
