#pragma once
// "Export all" of the Results page without its window: when it is refused, and the export task itself,
// which writes the final files of every row of a run again into its folder (or into a new run folder
// when none is known) and says what the page shows and records.
//
// Free functions; exportRun runs on a background task and touches the file system only.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/pending_report.h"
#include "mx/run/run.h"

namespace app {

// "TW-E504" without a run or without rows, "TW-E501" while a sort runs; empty when the export may start.
std::string exportRefusal(bool haveRun, size_t rowCount, bool sortRunning);

struct ExportRequest {
  std::string lastFolder;    // the last results folder; empty when none is known
  std::string outputFolder;  // the results folder setting
  std::string exeDir;
  std::string documentsDir;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

struct ExportOutcome {
  std::string code;     // the error to show ("TW-E403" or "TW-E407"); empty on success
  std::string folder;   // the folder written (success only): the new last results folder
  std::string message;  // success only: the line logged and shown on the page and in a message box
  std::vector<PendingReport> reports;
};

ExportOutcome exportRun(const mx::Run& run, const ExportRequest& req);

// "Exported 1,234 rows (5 provider files, CSV, Excel and summary) to C:\Results\run." and the workbook's
// failure note.
std::string exportMessage(int64_t rows, size_t txtFiles, bool xlsxFailed, std::string_view folder);

}  // namespace app
