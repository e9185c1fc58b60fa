/*
 * Turns the user's file, column and sheet choices into a preview, or into a printed error with an
 * exit code. A file is read first and the choice checked against what was found, because only the
 * preview knows the kind, sheets and columns. The naming helpers serve both the error texts and
 * the reports. Settings and provider rules are loaded from the same data folder.
 */
#include <algorithm>

#include "cli/commands.h"
#include "cli/output.h"
#include "mx/config/data_folder.h"
#include "mx/config/store.h"
#include "mx/error_codes.h"
#include "mx/input/preview.h"
#include "mx/input/table_layout.h"

namespace cli {

// Positions index Columns from 0; one past the end of the header row gets its letters, so the
// result has one name for each position.
std::vector<std::string> columnNames(const mx::Preview& p, const std::vector<size_t>& positions) {
  std::vector<std::string> names;
  for (const size_t pos : positions)
    names.push_back(!p.Headerless && pos < p.Columns.size() ? p.Columns[pos] : mx::ColumnLetters(pos));
  return names;
}

// With Columns {"Name", "Email", "Work"} and positions {1, 2} this gives: columns "Email", "Work".
// Without positions it falls back on Guessed.
std::string columnsReadText(const mx::Preview& p) {
  if (p.ColumnPositions.empty()) return "column \"" + p.Guessed + "\"";
  std::string names;
  for (const std::string& n : columnNames(p, p.ColumnPositions))
    names += (names.empty() ? "" : ", ") + (p.Headerless ? n : "\"" + n + "\"");
  return (p.ColumnPositions.size() > 1 ? "columns " : "column ") + names;
}

std::expected<mx::Preview, int> readListFile(std::string_view command, const std::string& path,
                                             const mx::ListChoice& choice) {
  auto p = mx::PreviewFile(path, choice);
  if (!p)
    return std::unexpected(failWith(mx::SniffExt(path) == ".xls" ? mx::kOldExcelFile : mx::kListUnreadable,
                                    path + ": " + p.error().message));
  // Comes before the column check, since the columns of a different sheet would make that error
  // misleading.
  if (!choice.Sheet.empty() && p->Kind == "xlsx" && p->Sheet != choice.Sheet)
    return std::unexpected(usageError(
        command, "--sheet \"" + choice.Sheet + "\" is not a sheet of " + path + "; its sheets: " + joined(p->Sheets)));
  if (p->Kind != "txt" && !p->UnknownColumns.empty()) {
    // Several unknown columns are reported one at a time, the first one here.
    const std::string& column = p->UnknownColumns.front();
    if (p->Headerless)
      return std::unexpected(usageError(command, "--column \"" + column + "\": " + path +
                                                     " has no header row; name its column by letter or number "
                                                     "(its addresses are in " +
                                                     joined(columnNames(*p, p->AddressColumns)) + ")"));
    return std::unexpected(usageError(
        command, "--column \"" + column + "\" is not a column of " + path + "; its columns: " + joined(p->Columns)));
  }
  return std::move(*p);
}

// Needs the kinds of the lists already read. One fitting list is enough: --column with a.txt and
// b.csv passes, with a.txt alone it is refused.
std::optional<int> refuseUnusedChoice(std::string_view command, const mx::ListChoice& choice,
                                      const std::vector<ListKind>& lists) {
  const auto any = [&](auto&& pred) { return std::any_of(lists.begin(), lists.end(), pred); };
  std::string paths;
  // Stays empty when no file was read, which the messages word as standard input.
  for (const ListKind& l : lists) paths += (paths.empty() ? "" : ", ") + l.Path;
  if ((!choice.Columns.empty() || choice.AllAddressColumns) &&
      !any([](const ListKind& l) { return l.Kind == "csv" || l.Kind == "xlsx"; })) {
    const std::string option = choice.Columns.empty() ? "--all-address-columns" : "--column";
    return usageError(command, option + " does not apply to " + (paths.empty() ? "standard input" : paths) +
                                   ": a text list has no columns");
  }
  if (!choice.Sheet.empty() && !any([](const ListKind& l) { return l.Kind == "xlsx"; }))
    return usageError(command, "--sheet does not apply to " + (paths.empty() ? "standard input" : paths) +
                                   ": only a workbook has sheets");
  return std::nullopt;
}

mx::Settings loadUserSettings() {
  return mx::LoadSettings(mx::DataDir());
}

std::shared_ptr<const std::vector<mx::Provider>> loadActiveProviders() {
  return std::make_shared<const std::vector<mx::Provider>>(mx::ActiveProviders(mx::DataDir()).Providers);
}

}  // namespace cli
