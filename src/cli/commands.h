#pragma once
// The subcommands of tarnwick-cli. Each takes the arguments after its name and gives the exit code.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mx/config/settings.h"
#include "mx/input/parse.h"
#include "mx/rules/providers.h"

namespace cli {

int runSort(std::span<const std::string> args);
int runTest(std::span<const std::string> args);
int runPreview(std::span<const std::string> args);
int runNormalize(std::span<const std::string> args);
int runProviders(std::span<const std::string> args);

// Reads a list file as the Sort page does. A --column that the table does not have (a name on a table
// without a header row included), or a --sheet that the workbook does not have, is refused with the
// columns or sheets there are: reading on would take no address at all, or those of another column or
// sheet. Prints the failure and gives its exit code (kExitFailure for a file that cannot be read,
// kExitUsage for a column or sheet).
std::expected<mx::Preview, int> readListFile(std::string_view command, const std::string& path,
                                             const mx::ListChoice& choice);

// A list as a command read it: its path and its Preview's Kind.
struct ListKind {
  std::string Path, Kind;
};

// Refuses a --column or --all-address-columns when none of the lists read is a table, and a --sheet when
// none is a workbook (a text list has neither): printed as a usage error, whose exit code it gives.
std::optional<int> refuseUnusedChoice(std::string_view command, const mx::ListChoice& choice,
                                      const std::vector<ListKind>& lists);

// The columns a table was read from, as the user names them: "column \"Email\"", "column C" (without a
// header row), "columns \"E-mail Address\", \"E-mail 2 Address\"".
std::string columnsReadText(const mx::Preview& p);

// The names of columns: their header names, or their letters in a table without a header row.
std::vector<std::string> columnNames(const mx::Preview& p, const std::vector<size_t>& positions);

// The settings of the data folder the application uses (never saved from here).
mx::Settings loadUserSettings();
// The active built-in provider list of that data folder: a young cache, else the built-in dataset.
std::shared_ptr<const std::vector<mx::Provider>> loadActiveProviders();

}  // namespace cli
