/*
 * Reads a saved run's rows back as an ended run, and builds the texts and the button state that go
 * with it. The page note and the log line both shorten the folder through runName, so they name a
 * run alike.
 */
#include "app/model/earlier_run.h"

#include "mx/error_codes.h"
#include "mx/run/resume.h"
#include "mx/run/sort_text.h"

namespace app {

std::expected<std::shared_ptr<mx::Run>, PendingReport> readRunFolder(const std::string& folder) {
  auto rows = mx::ReadCombinedRows(folder);
  if (!rows)
    return std::unexpected(PendingReport{mx::kListUnreadable, folder + ": " + rows.error().message, "open run"});
  return mx::EndedRun(std::move(*rows));
}

std::string runName(std::string_view folder) {
  // Trailing separators are dropped first, or the last component would be empty: "runs\a\" gives
  // "a".
  std::string_view path = folder;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const size_t cut = path.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // "C:\" is trimmed to "C:" and a lone "\" leaves nothing after the cut; both return the folder
  // as given.
  return std::string(last.empty() || last.back() == ':' ? folder : last);
}

std::string withRunName(std::string line, std::string_view openedFolder) {
  if (openedFolder.empty()) return line;
  return line + " \u2014 " + runName(openedFolder);
}

std::string openedRunLine(std::string_view folder, size_t rows) {
  return "Opened run " + runName(folder) + ": " + mx::commas64(static_cast<int64_t>(rows)) + " rows.";
}

std::string retryCaption(std::optional<size_t> unanswered) {
  if (!unanswered) return "Retry failed";
  return "Retry failed (" + mx::commas64(static_cast<int64_t>(*unanswered)) + ")";
}

bool retryEnabled(std::optional<size_t> unanswered, bool sortRunning) {
  // An unknown count disables the button just as zero does.
  return unanswered && *unanswered > 0 && !sortRunning;
}

}  // namespace app
