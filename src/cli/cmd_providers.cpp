// tarnwick-cli providers: the Providers page's rule management without the window. Every change is saved
// to the settings file of the data folder at once, as the page does.
#include <algorithm>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "mx/config/data_folder.h"
#include "mx/config/store.h"
#include "mx/error_codes.h"
#include "mx/export/buffered_writer.h"
#include "mx/export/export.h"
#include "mx/rules/custom.h"
#include "mx/text/json.h"
#include "platform/fs.h"

namespace cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: tarnwick-cli providers ACTION\n"
    "\n"
    "Manages the provider rules of the data folder, as the Providers page does; every change\n"
    "is saved to its settings at once. Custom providers are checked before the built-in rules.\n"
    "\n"
    "Actions:\n"
    "  list [--json]            the custom and the built-in providers with their identifiers\n"
    "  import FILE [--replace]  add the custom providers of a JSON file (an export, a bare array,\n"
    "                           or an object with \"customProviders\", \"providers\" or \"rules\");\n"
    "                           a provider with an identifier already present replaces it;\n"
    "                           --replace drops every custom provider not in the file\n"
    "  export FILE              write the custom providers to a JSON file that import reads back\n"
    "  enable ID, disable ID    switch a custom provider (text identifier) or a built-in\n"
    "                           provider (number) on or off\n"
    "\n"
    "A curated list of the common mailbox providers and security gateways that the built-in\n"
    "rules leave out ships as common-providers.json: 'tarnwick-cli providers import\n"
    "common-providers.json'.\n";

// Serves only the suggestion for an unknown action. The dispatch in runProviders compares the
// names itself, so a new action needs a branch there as well as an entry here and a mention in the
// messages.
const std::vector<std::string> kActions = {"list", "import", "export", "enable", "disable"};

std::string yesNo(bool enabled) {
  return enabled ? "Yes" : "No";
}

// The disabled list holds numbers, so a provider whose identifier is not numeric can't be switched
// off through it. The match is exact equality of doubles, which holds because switchProvider
// stores the provider's own p.ID.Num.
bool isDisabledBuiltin(const mx::Provider& p, const std::vector<double>& disabled) {
  return p.ID.IsNum && std::find(disabled.begin(), disabled.end(), p.ID.Num) != disabled.end();
}

// Saves the settings, but never over a settings file that the loader does not read (damaged, or too
// large): its defaults were loaded in its place, and saving them would lose what the file holds.
int saveOrFail(const mx::Settings& s) {
  if (mx::UnreadSettingsFile(mx::DataDir()))
    return failWith(mx::kSettingsFailed,
                    mx::settingsPath(mx::DataDir()) + " does not read as settings; it was left as it is");
  auto saved = mx::SaveSettings(mx::DataDir(), s);
  if (!saved) {
    return failWith(mx::kSettingsFailed, saved.error().message);
  }
  return kExitOK;
}

int listProviders(const ParsedArgs& a) {
  const mx::Settings s = loadUserSettings();
  const mx::ActiveList active = mx::ActiveProviders(mx::DataDir());
  if (a.has("json")) {
    auto entry = [](const mx::Provider& p, bool enabled) {
      return mx::JSON{{"id", p.ID.Text},
                      {"name", p.Name},
                      {"category", p.Category},
                      {"domainRules", p.Domains.size()},
                      {"mxRules", p.MXPatterns.size()},
                      {"enabled", enabled}};
    };
    mx::JSON custom = mx::JSON::array(), builtin = mx::JSON::array();
    for (const auto& p : s.CustomProviders) custom.push_back(entry(p, p.Enabled.value_or(true)));
    for (const auto& p : active.Providers) builtin.push_back(entry(p, !isDisabledBuiltin(p, s.DisabledBuiltinIDs)));
    printOut(jsonLine({{"custom", custom}, {"builtin", builtin}, {"builtinSource", active.Source}}));
    return kExitOK;
  }
  const std::vector<std::string> headers = {"ID", "Name", "Category", "Domain rules", "MX rules", "Enabled"};
  auto row = [](const mx::Provider& p, bool enabled) {
    return std::vector<std::string>{p.ID.Text,
                                    p.Name,
                                    mx::catLabel(p.Category),
                                    std::to_string(p.Domains.size()),
                                    std::to_string(p.MXPatterns.size()),
                                    yesNo(enabled)};
  };
  std::vector<std::vector<std::string>> custom, builtin;
  for (const auto& p : s.CustomProviders) custom.push_back(row(p, p.Enabled.value_or(true)));
  for (const auto& p : active.Providers) builtin.push_back(row(p, !isDisabledBuiltin(p, s.DisabledBuiltinIDs)));
  std::string out = "Custom providers (checked before the built-in rules): " + std::to_string(custom.size()) + "\n";
  if (!custom.empty()) out += formatTable(headers, custom, {3, 4});
  out += "\nBuilt-in providers \u2014 " + std::to_string(builtin.size()) + " (" +
         (active.Source == mx::kSourceServerCache ? "latest list from the server" : "built-in list") + ")\n";
  out += formatTable(headers, builtin, {3, 4});
  printOut(out);
  return kExitOK;
}

int importProviders(const std::string& path, bool replace) {
  auto text = platform::readWholeFile(path);
  if (!text) {
    return failWith(mx::kListUnreadable, text.error().message);
  }
  mx::Settings s = loadUserSettings();
  mx::CustomImport result = mx::ImportCustom(s.CustomProviders, *text, replace);
  std::string messages;
  for (const auto& m : result.Messages) messages += (messages.empty() ? "" : "; ") + m;
  if (result.Accepted == 0) {
    return failWith(mx::kBadProviderList, messages.empty() ? "no providers in " + path : path + ": " + messages);
  }
  s.CustomProviders = std::move(result.Providers);
  if (int rc = saveOrFail(s); rc != kExitOK) return rc;
  result.Providers = s.CustomProviders;
  for (const auto& m : result.Messages) printErr("tarnwick-cli: skipped: " + m + "\n");
  printOut(mx::ImportSummary(result) + "\n");
  return kExitOK;
}

int exportProviders(const std::string& path) {
  const mx::Settings s = loadUserSettings();
  auto payload = mx::ExportPayload(s.CustomProviders);
  mx::Result<void> written = payload ? mx::writeAtomic(platform::absolutePath(path),
                                                       [&](mx::BufferedWriter& w) -> mx::Result<void> {
                                                         w.write(*payload);
                                                         return {};
                                                       })
                                     : std::unexpected(payload.error());
  if (!written) {
    return failWith(mx::kExportFailed, written.error().message);
  }
  printOut(mx::ExportSummary(s.CustomProviders.size()) + "\n");
  return kExitOK;
}

// Looks for the identifier among the custom providers first, then among the numbered built-in
// ones, and stops at the first match. A custom provider whose identifier text equals a built-in
// number therefore takes precedence.
int switchProvider(const std::string& id, bool enable) {
  mx::Settings s = loadUserSettings();
  const std::string verb = enable ? "Enabled" : "Disabled";
  for (auto& p : s.CustomProviders) {
    if (p.ID.Text != id) continue;
    // p refers into s, so this changes the very settings that are saved next.
    p.Enabled = enable;
    if (int rc = saveOrFail(s); rc != kExitOK) return rc;
    printOut(verb + " custom provider " + p.Name + ".\n");
    return kExitOK;
  }
  const mx::ActiveList active = mx::ActiveProviders(mx::DataDir());
  for (const auto& p : active.Providers) {
    // id is compared as text; the number is used only for the stored list.
    if (!p.ID.IsNum || p.ID.Text != id) continue;
    auto& off = s.DisabledBuiltinIDs;
    // Erasing before adding keeps the number in the list at most once: disabling 7 with {3, 7}
    // gives {3}, then {3, 7} again. Enabling stops after the erase, and does no harm when the
    // number was not listed.
    std::erase(off, p.ID.Num);
    if (!enable) off.push_back(p.ID.Num);
    if (int rc = saveOrFail(s); rc != kExitOK) return rc;
    printOut(verb + " built-in provider " + p.Name + ".\n");
    return kExitOK;
  }
  return usageError("providers", "no provider has the identifier \"" + id + "\" (see 'tarnwick-cli providers list')");
}

}  // namespace

int runProviders(std::span<const std::string> args) {
  const std::vector<OptionSpec> specs = {{"json", false, false}, {"replace", false, false}};
  auto a = parseArgs(args, specs);
  if (!a) return usageError("providers", a.error().message);
  if (a->help) {
    printOut(kUsage);
    return kExitOK;
  }
  if (a->positionals.empty())
    return usageError("providers", "wants an ACTION: list, import, export, enable or disable");
  const std::string& action = a->positionals[0];
  // Everything after the action name; the check above makes sure that the subtraction can't wrap
  // around.
  const size_t operands = a->positionals.size() - 1;
  // Both helpers return nothing when the command line is in order, and otherwise the exit code of
  // a usage error they have already printed.
  auto wants = [&](size_t n, std::string_view what) -> std::optional<int> {
    if (operands == n) return std::nullopt;
    return usageError("providers", action + " wants " + std::string(what));
  };
  auto onlyFor = [&](const std::string& flag, std::string_view forAction) -> std::optional<int> {
    if (!a->has(flag) || action == forAction) return std::nullopt;
    return usageError("providers", "--" + flag + " belongs to " + std::string(forAction));
  };
  // parseArgs accepts both flags for any action, so they are matched to the action here, before
  // anything is loaded or saved: "export F --replace" stops with "--replace belongs to import".
  // This also comes before the test for an unknown action.
  if (auto rc = onlyFor("json", "list")) return *rc;
  if (auto rc = onlyFor("replace", "import")) return *rc;
  if (action == "list") {
    if (auto rc = wants(0, "no operand")) return *rc;
    return listProviders(*a);
  }
  if (action == "import") {
    if (auto rc = wants(1, "one FILE")) return *rc;
    return importProviders(a->positionals[1], a->has("replace"));
  }
  if (action == "export") {
    if (auto rc = wants(1, "one FILE")) return *rc;
    return exportProviders(a->positionals[1]);
  }
  if (action == "enable" || action == "disable") {
    if (auto rc = wants(1, "one ID")) return *rc;
    return switchProvider(a->positionals[1], action == "enable");
  }
  // A slip such as "exprt" is one edit away from "export", within the third of its 5 letters (1)
  // that didYouMean allows.
  return usageError("providers", "unknown action \"" + action + "\"" + didYouMean(action, kActions));
}

}  // namespace cli
