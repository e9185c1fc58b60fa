#include "mx/export/results_workbook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mx/export/xlsx_writer.h"

namespace mx {

namespace {

// A Results sheet of more rows may pass 4 GiB unpacked and gets ZIP64 sizes.
constexpr size_t kLargeSheetRows = 500'000;

// Spreadsheets show at most 1,048,576 rows of a sheet and drop the rest without a word, so results below
// the header row are cut into sheets of this many: "Results", then "Results 2", "Results 3", ...
constexpr size_t kResultRowsPerSheet = 1'048'576 - 1;

// The Summary sheet's chart of the providers' shares, right of its table: about two rows per bar.
BarChart providerChart(const Summary& summary) {
  BarChart chart{.Title = "Providers", .SeriesName = "Count"};
  for (const Count& c : LargestShares(summary.Providers)) {
    chart.Labels.push_back(c.Name);
    chart.Values.push_back(static_cast<double>(c.Count));
  }
  chart.FromColumn = 4;
  chart.FromRow = 1;
  chart.ToColumn = 13;
  chart.ToRow = chart.FromRow + std::max(12, 2 * static_cast<int>(chart.Labels.size()) + 4);
  return chart;
}

// Pct as the workbook shows it: written with two decimals and read back.
double twoDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return std::strtod(buf, nullptr);
}

}  // namespace

Result<void> ExportXLSX(std::span<const Row> rows, std::string_view path, const Summary& summary) {
  std::vector<sheetSrc> sheets;
  for (size_t first = 0, n = 1; n == 1 || first < rows.size(); first += kResultRowsPerSheet, ++n) {
    const std::span<const Row> part = rows.subspan(first, std::min(kResultRowsPerSheet, rows.size() - first));
    sheets.push_back(sheetSrc{n == 1 ? std::string("Results") : "Results " + std::to_string(n),
                              [part](const RowEmit& emit) {
                                xcell cells[7];
                                for (size_t i = 0; i < kResultColumns.size(); ++i)
                                  cells[i] = textCell(kResultColumns[i]);
                                emit(cells);
                                for (const Row& row : part) {
                                  auto values = rowCells(row.Email, classOf(row));
                                  for (size_t i = 0; i < values.size(); ++i) cells[i] = textCell(values[i]);
                                  emit(cells);
                                }
                              },
                              part.size() > kLargeSheetRows});
  }
  sheets.push_back(sheetSrc{"Summary",
                            [&](const RowEmit& emit) {
                              const xcell header[] = {textCell("Provider"), textCell("Count"), textCell("Percent")};
                              emit(header);
                              for (const Count& c : summary.Providers) {
                                const xcell cells[] = {textCell(c.Name), numberCell(static_cast<double>(c.Count)),
                                                       numberCell(twoDecimals(c.Pct))};
                                emit(cells);
                              }
                            },
                            false, summary.Providers.empty() ? std::nullopt : std::optional(providerChart(summary))});
  sheets.push_back(sheetSrc{"Classifications", [&](const RowEmit& emit) {
                              const xcell header[] = {textCell("Classification"), textCell("Count")};
                              emit(header);
                              for (const Count& c : summary.Classifications) {
                                const xcell cells[] = {textCell(c.Name), numberCell(static_cast<double>(c.Count))};
                                emit(cells);
                              }
                            }});
  return writeAtomic(path, [&](BufferedWriter& w) { return writeXLSX(w, sheets); });
}

}  // namespace mx
