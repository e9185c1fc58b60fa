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
    "Usage: tarnwick-cli preview [--column C]... [--all-address-columns] [--sheet S] [--first N]\n"
    "                            [--json] FILE\n"
    "\n"
    "Reads a list (.txt, .csv, .tsv, .xlsx, .xlsm) as the Sort page does and shows its kind,\n"
    "columns, the guessed address column, the row taken as the header, the columns read and\n"
    "those that hold addresses, sheets, whether it has no header row, the number of entries\n"
    "and the first entries.\n"
    "\n"
    "  --column C             take the addresses from column C: a header name, a letter or a\n"
    "                         number from 1 (default: guessed); repeat to read several\n"
    "  --all-address-columns  take them from every column that holds addresses\n"
    "  --sheet S              read sheet S of a workbook (default: the first)\n"
    "  --first N              how many entries to show (default 10)\n"
    "  --json                 print one JSON object\n";

const std::vector<OptionSpec> kSpecs = {{"column", true, true},
                                        {"all-address-columns", false, false},
                                        {"sheet", true, false},
                                        {"first", true, false},
                                        {"json", false, false}};

}  // namespace

int runPreview(std::span<const std::string> args) {
  auto a = parseArgs(args, kSpecs);
  if (!a) return usageError("preview", a.error().message);
  if (a->help) {
    printOut(kUsage);
    return kExitOK;
  }
  if (a->positionals.size() != 1) return usageError("preview", "wants exactly one FILE");
  long long first = 10;
  if (auto f = a->value("first")) {
    auto v = parseInteger("first", *f, 0, 1000000);
    if (!v) return usageError("preview", v.error().message);
    first = *v;
  }
  const std::string& path = a->positionals[0];
  mx::ListChoice choice;
  if (const auto it = a->values.find("column"); it != a->values.end()) choice.Columns = it->second;
  choice.AllAddressColumns = a->has("all-address-columns");
  choice.Sheet = a->value("sheet").value_or("");
  auto p = readListFile("preview", path, choice);
  if (!p) return p.error();
  if (const std::optional<int> refused = refuseUnusedChoice("preview", choice, {{path, p->Kind}})) return *refused;
  const std::vector<std::string> read = columnNames(*p, p->ColumnPositions);
  const std::vector<std::string> addressColumns = columnNames(*p, p->AddressColumns);

  size_t shown = std::min(p->Emails.size(), static_cast<size_t>(first));
  std::vector<std::string> head(p->Emails.begin(), p->Emails.begin() + static_cast<std::ptrdiff_t>(shown));
  if (a->has("json")) {
    mx::JSON doc = mx::JSON::object();
    doc["kind"] = p->Kind;
    doc["columns"] = p->Columns;
    doc["guessed"] = p->Guessed;
    doc["headerRow"] = p->HeaderRow ? mx::JSON(p->HeaderRowNumber) : mx::JSON();
    doc["columnsRead"] = read;
    doc["addressColumns"] = addressColumns;
    doc["sheets"] = p->Sheets;
    doc["sheet"] = p->Sheet;
    doc["headerless"] = p->Headerless;
    doc["total"] = p->Total;
    doc["first"] = head;
    printOut(jsonLine(doc));
    return kExitOK;
  }
  std::string out = "Kind: " + p->Kind + "\nColumns: " + joined(p->Columns) + "\nGuessed column: " + p->Guessed + "\n";
  if (p->HeaderRow) out += "Header row: " + std::to_string(p->HeaderRowNumber) + "\n";
  if (read.size() > 1) out += "Columns read: " + joined(read) + "\n";
  if (addressColumns.size() > 1) out += "Address columns: " + joined(addressColumns) + "\n";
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
