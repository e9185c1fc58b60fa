#pragma once
// The options of "tarnwick-cli sort": the command line read into a record (usage errors as values), and
// the settings of the run, which are the user's, then those recorded in a resumed run folder, then the
// options given now. Nothing here saves the settings.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/args.h"
#include "mx/config/settings.h"
#include "mx/error.h"
#include "mx/input/parse.h"
#include "mx/run/resume.h"

namespace cli {

// The command line of one sort. What goes over the settings (the DNS options, --workers, --out,
// --no-dedupe) is read from Given by sortSettings, after a resumed run's record.
struct SortOptions {
  bool Help = false;                     // --help: the usage and nothing else
  std::optional<std::string> ResumeDir;  // --resume, as given
  std::optional<std::string> RetryDir;   // --retry-failed, as given
  std::vector<std::string> Files;        // the lists in order; "-" is standard input
  mx::ListChoice Choice;                 // --column (repeatable), --all-address-columns, --sheet
  bool Annotate = false;
  bool Strict = false;
  bool JSON = false;
  ParsedArgs Given;
};

// Fails with the usage message for an unknown option, a missing value or options that do not go together
// (the values that go over the settings are checked by sortSettings).
mx::Result<SortOptions> parseSortOptions(std::span<const std::string> args);

// The text of --help.
std::string sortUsage();

struct SortSettings {
  mx::Settings RunSettings;               // OutputFolder is the results folder, absolute
  std::optional<mx::RunRecord> Record;    // the resumed run's
  std::vector<std::string> DoHEndpoints;  // --doh-url, else the resumed run's; empty: the public services
};

// Loads the settings and puts the resumed run's record and the options over them. Prints a failure (a
// record that does not read, a usage error) and gives its exit code.
std::expected<SortSettings, int> sortSettings(const SortOptions& o);

}  // namespace cli
