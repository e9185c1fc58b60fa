#pragma once
// The subcommands of tarnwick-cli. Each takes the arguments after its name and gives the exit code.

#include <expected>
#include <memory>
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

// Reads a list file as the Sort page does. A --column that the table does not have, or a --sheet that the
// workbook does not have, is refused with the columns or sheets there are: reading on would take no
// address at all, or those of another sheet. Prints the failure and gives its exit code (kExitFailure
// for a file that cannot be read, kExitUsage for a column or sheet).
std::expected<mx::Preview, int> readListFile(std::string_view command, const std::string& path,
                                             const std::string& column, const std::string& sheet);

// The settings of the data folder the application uses (never saved from here).
mx::Settings loadUserSettings();
// The active built-in provider list of that data folder: a young cache, else the built-in dataset.
std::shared_ptr<const std::vector<mx::Provider>> loadActiveProviders();

}  // namespace cli
