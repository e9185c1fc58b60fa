#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "mx/input/normalize.h"
#include "mx/input/parse.h"
#include "platform/console.h"

namespace cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: tarnwick-cli normalize < LIST\n"
    "\n"
    "Reads standard input line by line and prints, for each line, the canonical address\n"
    "or an empty line when the line holds no address. UTF-16 input (with its byte-order\n"
    "mark) is read as 'sort -' reads it.\n";

constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";

}  // namespace

int runNormalize(std::span<const std::string> args) {
  auto a = parseArgs(args, {});
  if (!a) return usageError("normalize", a.error().message);
  if (a->help) {
    printOut(kUsage);
    return kExitOK;
  }
  if (!a->positionals.empty()) return usageError("normalize", "takes no arguments (the list comes on standard input)");
  // Decoded as the pasted text of "sort -" is: UTF-16 by its byte-order mark, and a mark dropped.
  const std::string decoded = mx::decodeText(platform::readAllStdin());
  std::string_view in = decoded;
  if (in.starts_with(kUTF8BOM)) in.remove_prefix(kUTF8BOM.size());
  std::string out;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    size_t end = nl == std::string::npos ? in.size() : nl;
    std::string_view line = in.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += mx::NormalizeEmail(line);
    out += '\n';
    pos = nl == std::string::npos ? in.size() : nl + 1;
    if (out.size() >= (1u << 20)) {
      printOut(out);
      out.clear();
    }
  }
  printOut(out);
  return kExitOK;
}

}  // namespace cli
