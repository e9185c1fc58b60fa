/*
 * Turns standard input into one output line for each input line by way of mx::NormalizeEmail, so
 * the two can be matched by line number. The input is held in memory as a whole, while the output
 * leaves in blocks.
 */
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "mx/input/normalize.h"
#include "platform/console.h"

namespace cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: tarnwick-cli normalize < LIST\n"
    "\n"
    "Reads standard input line by line and prints, for each line, the canonical address\n"
    "or an empty line when the line holds no address.\n";

}  // namespace

int runNormalize(std::span<const std::string> args) {
  auto a = parseArgs(args, {});
  if (!a) return usageError("normalize", a.error().message);
  if (a->help) {
    printOut(kUsage);
    return kExitOK;
  }
  if (!a->positionals.empty()) return usageError("normalize", "takes no arguments (the list comes on standard input)");
  std::string in = platform::readAllStdin();
  std::string out;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    size_t end = nl == std::string::npos ? in.size() : nl;
    std::string_view line(in.data() + pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += mx::NormalizeEmail(line);
    out += '\n';
    pos = nl == std::string::npos ? in.size() : nl + 1;
    // Flushes from 1048576 bytes on, so out stays near that size however long the list is.
    if (out.size() >= (1u << 20)) {
      printOut(out);
      out.clear();
    }
  }
  printOut(out);
  return kExitOK;
}

}  // namespace cli
