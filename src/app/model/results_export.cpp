#include "app/model/results_export.h"

#include "mx/error_codes.h"
#include "mx/export/export.h"
#include "mx/run/results_folder.h"
#include "mx/run/sort_text.h"
#include "platform/clock.h"

namespace app {

std::string exportRefusal(bool haveRun, size_t rowCount, bool sortRunning) {
  if (!haveRun || rowCount == 0) return mx::kNothingToExport;
  if (sortRunning) return mx::kSortRunning;
  return "";
}

ExportOutcome exportRun(const mx::Run& run, const ExportRequest& req) {
  ExportOutcome out;
  std::string folder = req.lastFolder;
  if (folder.empty()) {
    mx::ResultsRoot root = mx::ResolveResultsRoot(req.outputFolder, req.exeDir, req.documentsDir);
    if (root.Root.empty()) {
      out.code = mx::kResultsFolderFailed;
      out.reports.push_back({out.code, root.Message, "export dir"});
      return out;
    }
    auto dir = mx::CreateRunDir(root.Root, platform::localTime(req.now));
    if (!dir) {
      out.code = mx::kResultsFolderFailed;
      out.reports.push_back({out.code, dir.error().message, "export dir"});
      return out;
    }
    folder = *dir;
  }
  auto result = mx::ExportAll(run.Rows().rows(), folder);
  if (!result) {
    out.code = mx::kExportFailed;
    out.reports.push_back({out.code, result.error().message, "export"});
    return out;
  }
  const bool xlsxFailed = result->XLSXErr.has_value();
  if (xlsxFailed) out.reports.push_back({mx::kExportFailed, result->XLSXErr->message, "export xlsx"});
  out.folder = folder;
  out.message = exportMessage(static_cast<int64_t>(run.RowCount()), result->TxtFiles.size(), xlsxFailed, folder);
  return out;
}

std::string exportMessage(int64_t rows, size_t txtFiles, bool xlsxFailed, std::string_view folder) {
  std::string out = "Exported " + mx::commas64(rows) + " rows (" + std::to_string(txtFiles) +
                    " provider files, CSV, Excel and summary) to " + std::string(folder) + ".";
  if (xlsxFailed) out += " The Excel file could not be written (TW-E407).";
  return out;
}

}  // namespace app
