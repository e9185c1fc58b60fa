/*
 * Turns the arguments of the sort command into options and then into the settings of the run.
 * parseSortOptions comes first: it parses, rejects combinations that contradict each other and
 * keeps the parsed arguments in Given. sortSettings then layers three sources, later ones winning:
 * the user's settings, the record of a resumed run, and the options given now. Parse errors go
 * back to the caller as results, while sortSettings prints its own and returns an exit code.
 */
#include "cli/sort_options.h"

#include "cli/commands.h"
#include "cli/output.h"
#include "mx/error_codes.h"
#include "mx/text/jsstr.h"
#include "platform/fs.h"

namespace cli {

namespace {

// Cut in two so that sortUsage can put the shared DNS help in the middle of the option list.
constexpr std::string_view kUsageHead =
    "Usage: tarnwick-cli sort [options] FILE...\n"
    "       tarnwick-cli sort --resume RUN_FOLDER [DNS options] [--workers N]\n"
    "       tarnwick-cli sort --retry-failed RUN_FOLDER [options]\n"
    "\n"
    "Sorts the addresses of the lists into a new run folder under the results folder, as the\n"
    "Sort page does: files first, in the order given, then the text pasted on standard input\n"
    "when one FILE is '-'. While it runs a progress line goes to standard error; at the end\n"
    "the run folder, the closing line and the provider summary go to standard output.\n"
    "Ctrl+C cancels the run and keeps the results so far (--resume goes on with them); a\n"
    "second Ctrl+C exits at once.\n"
    "\n"
    "Options (for this run only; the settings are not changed):\n"
    "  --column C            address column of the files: a header name, a letter or a\n"
    "                        number from 1 (default: guessed); repeat to read several\n"
    "  --all-address-columns every column that holds addresses\n"
    "  --sheet S             workbook sheet (default: the first)\n"
    "  --out DIR             results folder (default: the outputFolder setting when set, else\n"
    "                        \"Results\" in the current folder); one that cannot be written\n"
    "                        is an error, never replaced by another folder\n";
// The DNS options come between the two parts.
constexpr std::string_view kUsageTail =
    "  --workers N           parallel lookups, at least 1\n"
    "  --no-dedupe           keep repeated addresses\n"
    "  --resume RUN_FOLDER   continue a cancelled or killed sort in its own folder: only the\n"
    "                        domains without rows are looked up, and the folder ends as one\n"
    "                        uninterrupted run would have left it (the list and options are\n"
    "                        recorded in the folder; DNS options and --workers given now win)\n"
    "  --retry-failed RUN_FOLDER\n"
    "                        a new run of the addresses whose domains got no DNS answer there\n"
    "  --annotate            beside the run's files, a copy of each input table (CSV as CSV,\n"
    "                        a workbook's sheet as a workbook) with all its rows and columns\n"
    "                        and the result columns added; invalid and repeated addresses\n"
    "                        are marked in Sort_Status, not dropped\n"
    "  --strict              exit with 3 when more than a fifth of the domains got no DNS answer,\n"
    "                        or when not one entry of the lists is an address\n"
    "  --json                print one JSON object instead of the text report\n"
    "\n"
    "The report counts the entries read, duplicates dropped, invalid entries, domains and the\n"
    "domains without a DNS answer (time-out or error). When the first lookups all go\n"
    "unanswered, standard error says so at once; when more than a fifth of the domains got no\n"
    "answer, the sort ends with a warning.\n"
    "\n"
    "Exit codes: 0 finished, 1 a failure (its TW- code on standard error; a run whose files\n"
    "could not all be written counts as one), 2 bad usage, 3 too many domains without a DNS\n"
    "answer or no address at all with --strict, 130 cancelled (the run folder can be resumed).\n";

// Extends a copy of the shared DNS options. The first flag marks an option that takes a value, the
// second one that may be repeated, which is only --column here.
std::vector<OptionSpec> sortSpecs() {
  std::vector<OptionSpec> specs = kDNSOptions;
  specs.insert(specs.end(), {{"column", true, true},
                             {"all-address-columns", false, false},
                             {"sheet", true, false},
                             {"out", true, false},
                             {"workers", true, false},
                             {"no-dedupe", false, false},
                             {"strict", false, false},
                             {"annotate", false, false},
                             {"resume", true, false},
                             {"retry-failed", true, false},
                             {"json", false, false}});
  return specs;
}

// Fails for the options that do not go with the ones beside them.
mx::Result<void> checkCombination(const ParsedArgs& a) {
  const auto resumeDir = a.value("resume");
  const auto retryDir = a.value("retry-failed");
  if (resumeDir && retryDir) return mx::fail("give --resume or --retry-failed, not both");
  // "--resume run1 list.csv" stops here: a list beside the folder's own would leave it unclear
  // which one to sort.
  if ((resumeDir || retryDir) && !a.positionals.empty())
    return mx::fail("takes no FILE with --" + std::string(resumeDir ? "resume" : "retry-failed") +
                    ": the run folder holds the list");
  // The only case that needs a FILE is a fresh sort; the two folder options bring their own
  // entries.
  if (!resumeDir && !retryDir && a.positionals.empty())
    return mx::fail("wants at least one FILE ('-' for standard input)");
  if (resumeDir) {
    // These choices are part of the recorded run, and changing them halfway would mix two
    // different sorts in one folder. DNS options, --workers, --annotate, --strict and --json
    // remain allowed.
    for (const char* fixed : {"out", "column", "sheet"})
      if (a.value(fixed)) return mx::fail("--" + std::string(fixed) + " does not go with --resume");
    if (a.has("all-address-columns")) return mx::fail("--all-address-columns does not go with --resume");
    if (a.has("no-dedupe")) return mx::fail("--no-dedupe does not go with --resume: the run keeps its own");
  }
  return {};
}

// The results folder of this sort: --out, else the setting, else "Results" in the current folder, each
// trimmed and made absolute. It is the only folder tried: a sort never lands somewhere the user did not
// ask for.
std::string resultsFolder(const ParsedArgs& a, const mx::Settings& s) {
  // A given --out wins over the setting even when blank, and would then end up as "Results";
  // applyGiven refuses a blank one beforehand. The trimmed text is copied within this statement,
  // while the temporary string behind it still exists.
  std::string chosen(mx::jsTrim(a.value("out").value_or(s.OutputFolder)));
  return platform::absolutePath(chosen.empty() ? std::string("Results") : chosen);
}

// The options given now over the settings (and the record already there); fails with a usage message.
mx::Result<void> applyGiven(const ParsedArgs& a, SortSettings& r) {
  // Stops at the first bad option. The settings may be partly changed by then, so the caller must
  // drop them on failure.
  if (auto applied = applyDNSOptions(a, r.RunSettings); !applied) return applied;
  auto doh = dohUrls(a);
  if (!doh) return std::unexpected(doh.error());
  r.DoHEndpoints = std::move(*doh);
  // The recorded endpoints serve only when none are given now; the two lists are never merged.
  // This relies on Record being set before the call.
  if (r.Record && r.DoHEndpoints.empty()) r.DoHEndpoints = r.Record->DoHEndpoints;
  if (auto w = a.value("workers")) {
    // Accepts 1 to 100000, so "--workers 0" is a usage error rather than a run without workers.
    auto v = parseInteger("workers", *w, 1, 100000);
    if (!v) return std::unexpected(v.error());
    r.RunSettings.Workers = *v;
  }
  // Must stay ahead of resultsFolder, which cannot tell a blank --out from a blank setting.
  if (auto out = a.value("out"); out && mx::jsTrim(*out).empty()) return mx::fail("--out wants a folder");
  r.RunSettings.OutputFolder = resultsFolder(a, r.RunSettings);
  // The option can only switch deduplication off; without it the value from the settings or the
  // record stands.
  if (a.has("no-dedupe")) r.RunSettings.Dedupe = false;
  return {};
}

}  // namespace

mx::Result<SortOptions> parseSortOptions(std::span<const std::string> args) {
  const auto specs = sortSpecs();
  auto a = parseArgs(args, specs);
  if (!a) return std::unexpected(a.error());
  SortOptions o;
  o.Help = a->help;
  // Returns before the combination check, so "sort --help" works without a FILE. The other fields
  // keep their defaults.
  if (o.Help) return o;
  if (auto r = checkCombination(*a); !r) return std::unexpected(r.error());
  o.ResumeDir = a->value("resume");
  o.RetryDir = a->value("retry-failed");
  o.Files = a->positionals;
  // Reads the list of values directly, since --column may be given several times. Without it
  // Columns stays empty and the column is guessed.
  if (const auto it = a->values.find("column"); it != a->values.end()) o.Choice.Columns = it->second;
  o.Choice.AllAddressColumns = a->has("all-address-columns");
  o.Choice.Sheet = a->value("sheet").value_or("");
  o.Annotate = a->has("annotate");
  o.Strict = a->has("strict");
  o.JSON = a->has("json");
  // Moved last, because the lines above still read from the parsed arguments.
  o.Given = std::move(*a);
  return o;
}

// The order matters: the head ends inside the option list and the tail carries on with it.
std::string sortUsage() {
  return std::string(kUsageHead) + std::string(kDNSOptionsHelp) + std::string(kUsageTail);
}

// Call it only with options that parsed without Help. A folder that cannot be read is a failure
// (exit 1), a bad option value is bad usage (exit 2).
std::expected<SortSettings, int> sortSettings(const SortOptions& o) {
  SortSettings r;
  r.RunSettings = loadUserSettings();
  if (o.ResumeDir) {
    // Read before the given options are applied, because those have to override what the record
    // holds.
    auto record = mx::ReadRunRecord(platform::absolutePath(*o.ResumeDir));
    if (!record)
      return std::unexpected(
          failWith(mx::kListUnreadable, *o.ResumeDir + " cannot be resumed: " + record.error().message));
    mx::ApplyRunRecord(*record, r.RunSettings);  // the options given now go over them in turn
    // The record is moved only after its values are applied. From here on, a filled Record is what
    // tells gatherInput to resume.
    r.Record = std::move(*record);
  }
  if (auto applied = applyGiven(o.Given, r); !applied)
    return std::unexpected(usageError("sort", applied.error().message));
  return r;
}

}  // namespace cli
