/*
 * Reads a list file for a command and loads the settings and provider rules from the data folder.
 * A failed read or a refused choice is printed here and comes back as an exit code, so a caller
 * only has to pass that code on.
 */
#include <algorithm>

#include "cli/commands.h"
#include "cli/output.h"
#include "mx/config/data_folder.h"
#include "mx/config/store.h"
#include "mx/error_codes.h"
#include "mx/input/preview.h"

namespace cli {

std::expected<mx::Preview, int> readListFile(std::string_view command, const std::string& path,
                                             const std::string& column, const std::string& sheet) {
  auto p = mx::PreviewFile(path, column, sheet);
  if (!p)
    return std::unexpected(failWith(mx::SniffExt(path) == ".xls" ? mx::kOldExcelFile : mx::kListUnreadable,
                                    path + ": " + p.error().message));
  // Compares the sheet actually read with the one asked for; other kinds of file skip this.
  if (!sheet.empty() && p->Kind == "xlsx" && p->Sheet != sheet)
    return std::unexpected(usageError(
        command, "--sheet \"" + sheet + "\" is not a sheet of " + path + "; its sheets: " + joined(p->Sheets)));
  const bool table = p->Kind != "txt" && !p->Headerless;
  // The header must match exactly, capitals included: "email" is refused where the table has
  // "Email".
  if (!column.empty() && table && std::find(p->Columns.begin(), p->Columns.end(), column) == p->Columns.end())
    return std::unexpected(usageError(
        command, "--column \"" + column + "\" is not a column of " + path + "; its columns: " + joined(p->Columns)));
  return std::move(*p);
}

mx::Settings loadUserSettings() {
  return mx::LoadSettings(mx::DataDir());
}

std::shared_ptr<const std::vector<mx::Provider>> loadActiveProviders() {
  return std::make_shared<const std::vector<mx::Provider>>(mx::ActiveProviders(mx::DataDir()).Providers);
}

}  // namespace cli
