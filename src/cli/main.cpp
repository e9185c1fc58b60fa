// tarnwick-cli: the sorting logic of the window program, for scripts and servers.
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "platform/console.h"
#include "platform/process.h"
#include "version/version.h"

namespace {

// Written by hand, apart from kCommands: a new command needs a line here as well as an entry
// there.
constexpr std::string_view kUsage =
    "Usage: tarnwick-cli COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  sort FILE...             sort lists into a new run folder ('-' reads standard input)\n"
    "  test DOMAIN_OR_ADDRESS   look up one domain and show how it is classified\n"
    "  preview FILE             show what a list file holds and which column is used\n"
    "  normalize                canonical address of each line of standard input\n"
    "  providers ACTION         list, import, export, enable or disable provider rules\n"
    "  help COMMAND             describe a command (as COMMAND --help does)\n"
    "\n"
    "Settings and custom providers come from the application's data folder\n"
    "(TARNWICK_DATA_DIR, else %APPDATA%\\Tarnwick, else ~/.config/Tarnwick).\n"
    "Options change a setting for one invocation only; nothing is saved.\n"
    "'tarnwick-cli COMMAND --help' describes a command; --version shows the version.\n"
    "\n"
    "Exit codes: 0 success; 1 a failure (its TW- code on standard error); 2 bad usage;\n"
    "3 a sort with --strict in which more than a fifth of the domains got no DNS answer,\n"
    "or not one entry is an address;\n"
    "130 a cancelled sort.\n";

// Binds a command's name to its handler, which receives the arguments after the name and returns
// the process exit code.
struct Command {
  std::string_view name;
  int (*run)(std::span<const std::string>);
};

// Dispatch, "help COMMAND" and the suggestions for a mistyped name all read this table.
constexpr Command kCommands[] = {
    {"sort", cli::runSort},           {"test", cli::runTest},           {"preview", cli::runPreview},
    {"normalize", cli::runNormalize}, {"providers", cli::runProviders},
};

std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const Command& c : kCommands) names.emplace_back(c.name);
  return names;
}

// Matches the whole name, capitals included. The pointer goes into the constant table, so it stays
// valid; null means there is no such command.
const Command* findCommand(std::string_view name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The empty command name makes the closing hint point to the program's own --help.
int unknownCommand(const std::string& name) {
  return cli::usageError("", "unknown command \"" + name + "\"" + cli::didYouMean(name, commandNames()));
}

}  // namespace

int main(int argc, char** argv) {
  // Runs ahead of the argument strings and of every command.
  platform::tuneHeapForWorkers();
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  // A bare call is bad usage: the same text as --help, but on standard error and with exit code 2.
  if (args.empty()) {
    cli::printErr(kUsage);
    return cli::kExitUsage;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    // Joined at compile time, so TARNWICK_VERSION has to be a string literal.
    cli::printOut("tarnwick-cli " TARNWICK_VERSION "\n");
    return cli::kExitOK;
  }
  if (args[0] == "help" && args.size() >= 2) {
    const Command* c = findCommand(args[1]);
    if (!c) return unknownCommand(args[1]);
    // "help sort" runs sort with the single argument --help, so both forms print the same text.
    const std::vector<std::string> help = {"--help"};
    return c->run(help);
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    cli::printOut(kUsage);
    return cli::kExitOK;
  }
  // The handler gets a view into args, not a copy; args lives until main returns.
  if (const Command* c = findCommand(args[0])) return c->run(std::span<const std::string>(args).subspan(1));
  // Reached only when no command matched, so a dash here means a mistyped option, compared with
  // just these two.
  if (args[0].starts_with("-"))
    return cli::usageError(
        "", "unknown option " + args[0] + cli::didYouMean(args[0], std::vector<std::string>{"--help", "--version"}));
  return unknownCommand(args[0]);
}
