// The final export at the size of a large list: ExportAll of 1,000,000 rows over 50,000 domains into a
// temporary folder (wall time, peak memory growth), then the workbook alone beside libxlsxwriter in its
// constant-memory mode writing the same 1,000,000 x 7 text cells, with the ratio of the two times. The
// workbook is also written at 250,000 and 500,000 rows to show whether its memory stays flat.
//
// Memory is read from /proc/self/status: the peak (VmHWM) is reset through /proc/self/clear_refs before
// each step, so "growth" is the step's peak resident size minus the resident size before it.
//
// Run: build/linux/bin/bench_export [rows]

#include <malloc.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mx/export/export.h"
#include "mx/export/xlsx_writer.h"
#include "platform/fs.h"
#include "platform/process.h"

#include "bench_util.h"

namespace {

// Builds a synthetic result list in which the rows of a domain share one classification object,
// then times the full export, the project's own workbook writer and libxlsxwriter over it. Each
// step is passed to measure as a callable, so what it produces comes back through captured
// variables. The steps run one after another in one process over rows built beforehand, which
// makes the row data part of the baseline and not of a step's growth. The output goes to a
// temporary folder named by process ID, and main deletes it after the last figures are printed.
struct Measure {
  double seconds = 0;
  double growthMiB = 0;
};

// Runs f once; wall time and peak resident growth.
Measure measure(const std::function<void()>& f) {
  // Hands free heap pages back to the kernel first. Otherwise memory freed by the previous step
  // could still be resident, and this step could reuse it without showing any growth.
  malloc_trim(0);
  bench::resetPeak();
  // The baseline covers whatever is still live, the row list included. For example, 204,800 KiB
  // here and a peak of 256,000 KiB give a growth of 51,200 KiB, or 50 MiB.
  const long before = bench::residentKiB();
  const auto start = std::chrono::steady_clock::now();
  f();
  // Taken before the peak is read, so that parsing /proc does not count as part of f's time.
  const double seconds = bench::secondsSince(start);
  return {seconds, bench::toMiB(bench::peakKiB() - before)};
}

// Rows of one domain are adjacent and point to the same class object, so memory for classes grows
// with domains, not with rows. domains must be above zero because it is a divisor.
std::vector<mx::Row> makeRows(size_t rows, size_t domains) {
  static const char* kProviders[] = {"Gmail", "Microsoft 365", "Yahoo",  "Zoho",     "Proton",    "iCloud",
                                     "GMX",   "Fastmail",      "Yandex", "Mimecast", "Proofpoint"};
  std::vector<mx::ClassRef> classes;
  classes.reserve(domains);
  for (size_t d = 0; d < domains; ++d) {
    auto c = std::make_shared<mx::Class>();
    c->Domain = "domain" + std::to_string(d) + ".example";
    c->PrimaryMX = "mx1." + c->Domain;
    c->AllMXJoined = c->PrimaryMX + "; mx2." + c->Domain;
    // The order of the tests matters: domain 9 is divisible by 3 but becomes NXDOMAIN here, 12 is
    // private, and 10 takes provider index 10 % 11 = 10, the last in the table.
    if (d % 10 == 9) {
      c->Provider = c->Classification = "NXDOMAIN";
      c->PrimaryMX = {};
      c->AllMXJoined = {};
    } else if (d % 3 == 0) {
      c->Provider = c->Classification = "Private/Custom Domain";
    } else {
      c->Provider = kProviders[d % (sizeof kProviders / sizeof *kProviders)];
      c->Classification = "Popular/Known Provider";
      c->Category = "mailbox";
    }
    classes.push_back(std::move(c));
  }
  std::vector<mx::Row> out;
  out.reserve(rows);
  // Rounded up so that i / perDomain stays below domains: 1,000,000 rows over 50,000 domains give
  // 20 each, while 1,000,001 rows give 21 and a highest index of 47,619. Zero rows give 0, but
  // then the loop never divides by it.
  const size_t perDomain = (rows + domains - 1) / domains;
  for (size_t i = 0; i < rows; ++i) {
    const auto& c = classes[i / perDomain];
    out.push_back({"user" + std::to_string(i) + "@" + c->Domain, c});
  }
  return out;
}

// Our workbook writer: one sheet of the rows' seven text cells.
void ourWorkbook(const std::vector<mx::Row>& rows, const std::string& path) {
  std::vector<mx::sheetSrc> sheets = {{"Results",
                                       [&](const mx::RowEmit& emit) {
                                         // One array is refilled for each row, so the cells held
                                         // here do not grow with the sheet.
                                         mx::xcell cells[7];
                                         for (const mx::Row& r : rows) {
                                           auto v = mx::rowCells(r.Email, *r.C);
                                           for (size_t i = 0; i < 7; ++i) cells[i] = mx::textCell(v[i]);
                                           emit(cells);
                                         }
                                       },
                                       true}};
  auto r = mx::writeAtomic(path, [&](mx::BufferedWriter& w) { return mx::writeXLSX(w, sheets); });
  if (!r) std::fprintf(stderr, "our workbook failed: %s\n", r.error().message.c_str());
}

// In constant-memory mode libxlsxwriter flushes a row once a later one starts, so cells have to be
// written row by row in ascending order, as the nested loops do.
void libxlsxwriterWorkbook(const std::vector<mx::Row>& rows, const std::string& path, const std::string& tmpdir) {
  lxw_workbook_options opts{};
  opts.constant_memory = LXW_TRUE;
  opts.tmpdir = const_cast<char*>(tmpdir.c_str());
  opts.use_zip64 = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opts);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Results");
  std::string cell;
  for (size_t r = 0; r < rows.size(); ++r) {
    auto v = mx::rowCells(rows[r].Email, *rows[r].C);
    for (size_t c = 0; c < 7; ++c) {
      if (v[c].empty()) continue;  // as ours: an empty text writes no cell
      // The library takes a NUL-terminated string. Copying into one reused string provides that
      // and keeps its capacity from cell to cell.
      cell.assign(v[c]);
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), cell.c_str(), nullptr);
    }
  }
  // Closing assembles the file and frees the workbook, so it has to stay inside the timed
  // function.
  if (workbook_close(wb) != LXW_NO_ERROR) std::fprintf(stderr, "libxlsxwriter failed\n");
}

double fileMiB(const std::string& path) {
  std::error_code ec;
  return static_cast<double>(std::filesystem::file_size(path, ec)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t rowCount = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const size_t domainCount = 50'000;
  const auto base =
      std::filesystem::temp_directory_path() / ("tw-bench-export-" + std::to_string(platform::processID()));
  std::filesystem::create_directories(base);
  const std::string dir = base.string();

  auto rows = makeRows(rowCount, domainCount);
  std::printf("rows: %zu over %zu domains (row data resident: %.0f MiB)\n", rows.size(), domainCount,
              bench::toMiB(bench::residentKiB()));

  // Starts as an error because measure returns only figures; the lambda below replaces it with the
  // real result.
  mx::Result<mx::ExportResult> exported = mx::fail("not run");
  Measure all = measure([&] { exported = mx::ExportAll(rows, platform::joinPath(dir, "run")); });
  if (!exported) {
    std::fprintf(stderr, "ExportAll failed: %s\n", exported.error().message.c_str());
    return 1;
  }
  std::printf("ExportAll:           %6.2f s  peak memory growth %6.1f MiB  (%zu text files, workbook %.1f MiB%s)\n",
              all.seconds, all.growthMiB, exported->TxtFiles.size(),
              fileMiB(platform::joinPath(dir, "run/email_host_classification.xlsx")),
              exported->XLSXErr ? ", workbook FAILED" : "");

  const std::string oursPath = platform::joinPath(dir, "ours.xlsx");
  const std::string theirsPath = platform::joinPath(dir, "libxlsxwriter.xlsx");
  Measure ours = measure([&] { ourWorkbook(rows, oursPath); });
  Measure theirs = measure([&] { libxlsxwriterWorkbook(rows, theirsPath, dir); });
  std::printf("workbook, ours:      %6.2f s  peak memory growth %6.1f MiB  file %.1f MiB\n", ours.seconds,
              ours.growthMiB, fileMiB(oursPath));
  std::printf("workbook, libxlsxwriter constant_memory: %6.2f s  peak memory growth %6.1f MiB  file %.1f MiB\n",
              theirs.seconds, theirs.growthMiB, fileMiB(theirsPath));
  std::printf("ratio libxlsxwriter time / our time: %.2f\n", theirs.seconds / ours.seconds);

  for (size_t n : {rowCount / 4, rowCount / 2, rowCount}) {
    // The slice is copied outside measure, so its rows belong to the baseline. The default count
    // gives slices of 250,000, 500,000 and 1,000,000 rows.
    std::vector<mx::Row> part(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
    Measure m = measure([&] { ourWorkbook(part, oursPath); });
    std::printf("workbook, ours, %8zu rows: %6.2f s  peak memory growth %6.1f MiB\n", n, m.seconds, m.growthMiB);
  }

  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return 0;
}
