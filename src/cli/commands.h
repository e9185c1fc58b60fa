#pragma once
// The subcommands of tarnwick-cli. Each takes the arguments after its name and gives the exit code.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mx/config/settings.h"
#include "mx/rules/providers.h"

namespace cli {

int runSort(std::span<const std::string> args);
int runTest(std::span<const std::string> args);
int runPreview(std::span<const std::string> args);
int runNormalize(std::span<const std::string> args);
int runProviders(std::span<const std::string> args);

// The settings of the data folder the application uses (never saved from here).
mx::Settings loadUserSettings();
// The active built-in provider list of that data folder: a young cache, else the built-in dataset.
std::shared_ptr<const std::vector<mx::Provider>> loadActiveProviders();

}  // namespace cli
