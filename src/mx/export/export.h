#pragma once
// Result rows as files: the seven result columns and their CSV line, the per-provider text files, the summary counts,
// and the final export of a folder.
//
// Every function is a free function without state and may be called from any thread. Rows are read
// only; a row whose Class is null is read as an empty Class. Files of an export are replaced whole
// (writeAtomic): each is the new file, or the old one untouched, never a part.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mx/error.h"
#include "mx/export/buffered_writer.h"
#include "mx/export/export_names.h"
#include "mx/export/row.h"
#include "mx/rules/classify.h"

namespace mx {

// ---- Result columns and CSV ----

inline constexpr std::array<std::string_view, 7> kResultColumns = {
    "Email", "Domain", "Primary_MX", "All_Resolved_MX", "Detected_Provider", "Classification", "Category"};

inline constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";

// The seven values of a row, in column order; they point into email and c.
std::array<std::string_view, 7> rowCells(std::string_view email, const Class& c);

// Whether a CSV cell of this text needs the formula guard: it begins with "=", "+", "-", "@", tab or CR,
// which a spreadsheet reads as the start of a formula, and is neither a plain number ("-89.65", "-6",
// "+1e3", "-3,5") nor an address beginning with "+" as the address rules write it ("+news@x.test"):
// neither can run, and both stay as they are. A guarded cell is written in the standard neutralised form:
// an apostrophe in front, which marks it as text, and quotes around it.
bool needsFormulaGuard(std::string_view s);

// Quoted, with inner quotes doubled, when the text holds a double quote, a comma, CR or LF. A text that
// needs the formula guard is also quoted and gets an apostrophe in front ("'=1+1"), so that it shows as
// the text it is.
std::string CSVEscape(std::string_view text);
// The escaped fields joined with "," and ended with CR LF.
std::string csvJoin(std::span<const std::string_view> fields);
// The byte order mark and the line of column names.
std::string CSVHeader();
std::string CSVLine(std::string_view email, const Class& c);
// Appends CSVLine's text to out (the allocation-free form for writers).
void appendCSVLine(std::string& out, std::string_view email, const Class& c);

// Builds CSVLine's text for a stream of rows. The cells after the address depend on the Class alone, so
// they are escaped once per run of rows that share one; the builder keeps that Class alive meanwhile.
class CSVLineBuilder {
 public:
  // The row's line; valid until the next call.
  std::string_view line(const Row& row);

 private:
  ClassRef class_;  // the Class of tail_; null with the empty Class
  bool haveTail_ = false;
  std::string tail_;
  std::string line_;
};

// ---- Summary ----

struct Count {
  std::string Name;
  int64_t Count = 0;
  double Pct = 0;  // Count / total * 100, full precision; 0 when the total is 0
};

struct Summary {
  int64_t Total = 0;
  std::vector<mx::Count> Providers;
  std::vector<mx::Count> Classifications;
  std::vector<mx::Count> Categories;
};

// The provider if set, else the classification if set, else "(empty)".
std::string_view SummaryKey(const Class& c);
// One pass over the rows; each list largest count first, ties in order of first appearance.
Summary Summarize(std::span<const Row> rows);
// The first top counts and, when there are more, "Other" with the rest summed: the shares a chart of a
// summary shows. REQUIRES: counts largest first, as Summarize lists them.
std::vector<Count> LargestShares(std::span<const Count> counts, size_t top = 10);

// ---- Files ----

// Writes path + ".tmp" through a 64 KiB buffer with fill, then renames it over path. On any failure the
// temporary file is removed and path is left as it was; the error says what failed. fill's error is
// returned unchanged; a write error fill ignored is returned as well.
using FillFn = std::function<Result<void>(BufferedWriter&)>;
Result<void> writeAtomic(std::string_view path, const FillFn& fill);

// One text file per export group in dir (key + ".txt", one trimmed address and LF per line; rows with a
// blank address are left out), side by side on a few threads, then the folder synced. Returns the number
// of addresses per file written; on failure the files that were written are in the map beside the error
// of the first failed group.
struct TxtFilesResult {
  std::map<std::string, int64_t> TxtFiles;
  std::optional<Error> Err;
};
TxtFilesResult ExportProviderTxt(std::span<const Row> rows, std::string_view dir);

Result<void> ExportCSV(std::string_view path, std::span<const Row> rows);
// The byte order mark, "Provider,Count,Percent", and one line per provider (percent with two decimals).
Result<void> ExportSummaryCSV(std::string_view path, const Summary& summary);

struct ExportResult {
  std::string Folder;
  std::map<std::string, int64_t> TxtFiles;
  std::optional<Error> XLSXErr;  // the workbook failed; every other file was written
  mx::Summary Summary;
};

inline constexpr std::string_view kCombinedCSVName = "email_host_classification.csv";
inline constexpr std::string_view kSummaryCSVName = "provider_summary.csv";
inline constexpr std::string_view kWorkbookName = "email_host_classification.xlsx";
inline constexpr std::string_view kProvidersDirName = "providers";

// The final export into dir: provider text files, combined CSV, summary CSV, then the workbook, each
// atomically, the workbook, the combined CSV and the text files at the same time; then the folder is
// synced. Stops at the first failure of the first three; a workbook failure only fills XLSXErr.
Result<ExportResult> ExportAll(std::span<const Row> rows, std::string_view dir);

// For writers that read a row: the Class of a row, or an empty one.
const Class& classOf(const Row& row);

}  // namespace mx
