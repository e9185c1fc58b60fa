/*
 * Reads one list file and prints what the reader found in it, with the first few entries, as text
 * or as a single JSON object. Bad options, a wrong number of files and a bad count are refused
 * before the file is opened. Both output forms draw on the same preview and the same cut of its
 * entries.
 */
#include <algorithm>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "mx/input/preview.h"
#include "mx/run/sort_text.h"
#include "mx/text/json.h"

namespace cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: tarnwick-cli preview [--column C] [--sheet S] [--first N] [--json] FILE\n"
    "\n"
    "Reads a list (.txt, .csv, .tsv, .xlsx, .xlsm) as the Sort page does and shows its kind,\n"
    "columns, the guessed address column, sheets, whether it has no header row, the number\n"
    "of entries and the first entries.\n"
    "\n"
    "  --column C   take the addresses from column C (default: guessed)\n"
    "  --sheet S    read sheet S of a workbook (default: the first)\n"
    "  --first N    how many entries to show (default 10)\n"
    "  --json       print one JSON object\n";

const std::vector<OptionSpec> kSpecs = {
    {"column", true, false}, {"sheet", true, false}, {"first", true, false}, {"json", false, false}};

}  // namespace

int runPreview(std::span<const std::string> args) {
  auto a = parseArgs(args, kSpecs);
  if (!a) return usageError("preview", a.error().message);
  if (a->help) {
    printOut(kUsage);
    return kExitOK;
  }
  if (a->positionals.size() != 1) return usageError("preview", "wants exactly one FILE");
  // Stands when --first is absent; a given value replaces it only after it has passed the range
  // check.
  long long first = 10;
  if (auto f = a->value("first")) {
    auto v = parseInteger("first", *f, 0, 1000000);
    if (!v) return usageError("preview", v.error().message);
    first = *v;
  }
  const std::string& path = a->positionals[0];
  // An absent --column or --sheet is passed on as an empty string. A failure has already been
  // printed there, so only its exit code is handed back.
  auto p = readListFile("preview", path, a->value("column").value_or(""), a->value("sheet").value_or(""));
  if (!p) return p.error();

  // Caps the count at the entries there are, which keeps the iterator range below within Emails:
  // 10 wanted of 4 gives 4, and --first 0 gives none.
  size_t shown = std::min(p->Emails.size(), static_cast<size_t>(first));
  std::vector<std::string> head(p->Emails.begin(), p->Emails.begin() + static_cast<std::ptrdiff_t>(shown));
  if (a->has("json")) {
    mx::Json doc = mx::Json::object();
    doc["kind"] = p->Kind;
    doc["columns"] = p->Columns;
    doc["guessed"] = p->Guessed;
    doc["sheets"] = p->Sheets;
    doc["sheet"] = p->Sheet;
    doc["headerless"] = p->Headerless;
    doc["total"] = p->Total;
    doc["first"] = head;
    printOut(jsonLine(doc));
    return kExitOK;
  }
  std::string out = "Kind: " + p->Kind + "\nColumns: " + joined(p->Columns) + "\nGuessed column: " + p->Guessed + "\n";
  // The text form leaves the sheet lines out when there are no sheets; the JSON form keeps both
  // keys regardless.
  if (!p->Sheets.empty()) out += "Sheets: " + joined(p->Sheets) + "\nSheet: " + p->Sheet + "\n";
  out += std::string("Headerless: ") + (p->Headerless ? "yes" : "no") + "\n";
  out += "Total: " + mx::commas64(static_cast<int64_t>(p->Total)) + "\n";
  if (!head.empty()) {
    out += "First entries:\n";
    for (const auto& e : head) out += "  " + e + "\n";
  }
  printOut(out);
  return kExitOK;
}

}  // namespace cli
