// CSV lines, the summary counts, atomic file replacement and the final export of a folder.

#include "mx/export/export.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "mx/export/results_workbook.h"
#include "mx/input/normalize.h"
#include "mx/task/concurrently.h"
#include "mx/text/jsstr.h"
#include "mx/text/text_hash.h"
#include "platform/fs.h"

namespace mx {
namespace {

constexpr size_t kFileBuffer = 64 * 1024;
// Threads for the per-provider text files: most of their time is the wait for the disk's sync.
constexpr size_t kSyncThreads = 16;

const Class& emptyClass() {
  static const Class kEmpty;
  return kEmpty;
}

bool needsQuotes(std::string_view s) {
  // One pass over the text; find_first_of would search the set once per character.
  return std::any_of(s.begin(), s.end(), [](char c) { return c == '"' || c == ',' || c == '\r' || c == '\n'; });
}

void appendEscaped(std::string& out, std::string_view s) {
  const bool formula = needsFormulaGuard(s);
  if (!formula && !needsQuotes(s)) {
    out.append(s);
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (size_t start = 0;;) {
    size_t q = s.find('"', start);
    if (q == std::string_view::npos) {
      out.append(s.substr(start));
      break;
    }
    out.append(s.substr(start, q + 1 - start));
    out += '"';
    start = q + 1;
  }
  out += '"';
}

void appendJoined(std::string& out, std::span<const std::string_view> fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    appendEscaped(out, fields[i]);
  }
  out += "\r\n";
}

// Keys in order of first appearance with their counts. Keys are views: they must outlive the counter.
class counter {
 public:
  size_t add(std::string_view key) {
    auto [it, fresh] = index_.try_emplace(key, keys_.size());
    if (fresh) {
      keys_.push_back(key);
      counts_.push_back(0);
    }
    ++counts_[it->second];
    return it->second;
  }
  void addAt(size_t idx) { ++counts_[idx]; }

  std::vector<Count> list(int64_t total) const {
    std::vector<Count> out;
    out.reserve(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) {
      double pct = total == 0 ? 0 : static_cast<double>(counts_[i]) / static_cast<double>(total) * 100;
      out.push_back(Count{std::string(keys_[i]), counts_[i], pct});
    }
    std::stable_sort(out.begin(), out.end(), [](const Count& a, const Count& b) { return a.Count > b.Count; });
    return out;
  }

 private:
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<std::string_view> keys_;
  std::vector<int64_t> counts_;
};

// Names that differ only in letter case are one file on Windows; such groups share the first name seen.
std::string fileIdentity(std::string_view key) {
  return unicodeLower(key);
}

// Spreadsheets read a cell that begins with one of these as a formula (after a tab or CR some read on to
// the "=" behind it), and a formula can fetch, run or leak.
bool startsLikeFormula(std::string_view s) {
  if (s.empty()) return false;
  switch (s.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// A sign, digits with one decimal point or comma, and an exponent: what a spreadsheet reads as a number.
bool isPlainNumber(std::string_view s) {
  size_t at = 0;
  auto sign = [&] {
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  };
  auto digits = [&] {
    const size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    return at > from;
  };
  sign();
  bool mantissa = digits();
  if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
    ++at;
    mantissa = digits() || mantissa;
  }
  if (!mantissa) return false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    sign();
    if (!digits()) return false;
  }
  return at == s.size();
}

// An address as the address rules write it, letter case aside: nothing a formula could call or fetch with.
bool isWrittenAddress(std::string_view s) {
  const std::string canonical = NormalizeEmail(s);
  return canonical.size() == s.size() && std::equal(s.begin(), s.end(), canonical.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace

bool needsFormulaGuard(std::string_view s) {
  return startsLikeFormula(s) && !isPlainNumber(s) && !(s.front() == '+' && isWrittenAddress(s));
}

const Class& classOf(const Row& row) {
  return row.C ? *row.C : emptyClass();
}

std::array<std::string_view, 7> rowCells(std::string_view email, const Class& c) {
  return {email, c.Domain, c.PrimaryMX, c.AllMXJoined, c.Provider, c.Classification, c.Category};
}

std::string CSVEscape(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

std::string csvJoin(std::span<const std::string_view> fields) {
  std::string out;
  appendJoined(out, fields);
  return out;
}

std::string CSVHeader() {
  std::string out(kUTF8BOM);
  appendJoined(out, kResultColumns);
  return out;
}

void appendCSVLine(std::string& out, std::string_view email, const Class& c) {
  auto cells = rowCells(email, c);
  appendJoined(out, cells);
}

std::string_view CSVLineBuilder::line(const Row& row) {
  if (!haveTail_ || row.C != class_) {
    class_ = row.C;
    haveTail_ = true;
    tail_.clear();
    auto cells = rowCells({}, classOf(row));
    appendJoined(tail_, std::span(cells).subspan(1));
  }
  line_.clear();
  appendEscaped(line_, row.Email);
  line_ += ',';
  line_ += tail_;
  return line_;
}

std::string CSVLine(std::string_view email, const Class& c) {
  std::string out;
  appendCSVLine(out, email, c);
  return out;
}

std::string_view SummaryKey(const Class& c) {
  if (!c.Provider.empty()) return c.Provider;
  if (!c.Classification.empty()) return c.Classification;
  return "(empty)";
}

Summary Summarize(std::span<const Row> rows) {
  counter providers, classifications, categories;
  // Rows of one domain share one Class and usually come together: count them without a lookup.
  const Class* last = nullptr;
  size_t p = 0, k = 0, g = 0;
  for (const Row& row : rows) {
    const Class& c = classOf(row);
    if (&c == last) {
      providers.addAt(p);
      classifications.addAt(k);
      categories.addAt(g);
      continue;
    }
    last = &c;
    p = providers.add(SummaryKey(c));
    k = classifications.add(c.Classification.empty() ? std::string_view("(empty)") : c.Classification.str());
    g = categories.add(c.Category.empty() ? std::string_view("(none)") : c.Category.str());
  }
  Summary s;
  s.Total = static_cast<int64_t>(rows.size());
  s.Providers = providers.list(s.Total);
  s.Classifications = classifications.list(s.Total);
  s.Categories = categories.list(s.Total);
  return s;
}

std::vector<Count> LargestShares(std::span<const Count> counts, size_t top) {
  std::vector<Count> shares(counts.begin(), counts.begin() + static_cast<ptrdiff_t>(std::min(top, counts.size())));
  if (counts.size() <= top) return shares;
  Count& other = shares.emplace_back(Count{"Other"});
  for (const Count& c : counts.subspan(top)) {
    other.Count += c.Count;
    other.Pct += c.Pct;
  }
  return shares;
}

Result<void> writeAtomic(std::string_view path, const FillFn& fill) {
  std::string parent = platform::parentDir(path);
  if (!parent.empty()) {
    if (auto r = platform::makeDirs(parent); !r) return r;
  }
  return platform::writeFileAtomic(path, std::string(path) + ".tmp", [&](platform::File& file) -> Result<void> {
    BufferedWriter w(file, kFileBuffer);
    if (auto r = fill(w); !r) return r;
    return w.flush();
  });
}

TxtFilesResult ExportProviderTxt(std::span<const Row> rows, std::string_view dir) {
  TxtFilesResult out;
  if (auto r = platform::makeDirs(dir); !r) {
    out.Err = r.error();
    return out;
  }

  struct group {
    std::string key;
    std::vector<uint32_t> rows;  // indices of rows with a non-blank address (a run has fewer than 2^32)
  };
  std::vector<group> groups;
  std::unordered_map<std::string, size_t> byIdentity;
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> byKey;
  GroupKeys keyOf;
  const Class* last = nullptr;
  size_t lastGroup = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (jsTrim(rows[i].Email).empty()) continue;
    const Class& c = classOf(rows[i]);
    if (&c != last) {
      const std::string_view key = keyOf(c);
      auto it = byKey.find(key);
      if (it == byKey.end()) {
        auto [gi, fresh] = byIdentity.try_emplace(fileIdentity(key), groups.size());
        if (fresh) groups.push_back(group{std::string(key), {}});
        it = byKey.emplace(key, gi->second).first;
      }
      last = &c;
      lastGroup = it->second;
    }
    groups[lastGroup].rows.push_back(static_cast<uint32_t>(i));
  }

  // The files are independent: they are written side by side, so that their syncs to the disk overlap
  // instead of waiting one after another.
  std::vector<std::optional<Error>> failed(groups.size());
  ForEachConcurrently(groups.size(), kSyncThreads, [&](size_t gi) {
    const group& g = groups[gi];
    auto r = writeAtomic(platform::joinPath(dir, g.key + ".txt"), [&](BufferedWriter& w) -> Result<void> {
      for (uint32_t i : g.rows) {
        w.write(jsTrim(rows[i].Email));
        w.write("\n");
      }
      return w.status();
    });
    if (!r) failed[gi] = r.error();
  });
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    if (failed[gi]) {
      if (!out.Err) out.Err = failed[gi];
      continue;
    }
    out.TxtFiles[groups[gi].key] = static_cast<int64_t>(groups[gi].rows.size());
  }
  if (auto r = platform::syncDir(dir); !r && !out.Err) out.Err = r.error();
  return out;
}

Result<void> ExportCSV(std::string_view path, std::span<const Row> rows) {
  return writeAtomic(path, [&](BufferedWriter& w) -> Result<void> {
    w.write(CSVHeader());
    CSVLineBuilder lines;
    for (const Row& row : rows) w.write(lines.line(row));
    return w.status();
  });
}

Result<void> ExportSummaryCSV(std::string_view path, const Summary& summary) {
  return writeAtomic(path, [&](BufferedWriter& w) -> Result<void> {
    std::string text(kUTF8BOM);
    static constexpr std::string_view kHeader[] = {"Provider", "Count", "Percent"};
    appendJoined(text, kHeader);
    for (const Count& c : summary.Providers) {
      char count[32], pct[64];
      std::snprintf(count, sizeof count, "%lld", static_cast<long long>(c.Count));
      std::snprintf(pct, sizeof pct, "%.2f", c.Pct);
      const std::string_view fields[] = {c.Name, count, pct};
      appendJoined(text, fields);
    }
    w.write(text);
    return w.status();
  });
}

Result<ExportResult> ExportAll(std::span<const Row> rows, std::string_view dir) {
  if (auto r = platform::makeDirs(dir); !r) return std::unexpected(r.error());
  ExportResult result;
  result.Folder = std::string(dir);
  result.Summary = Summarize(rows);

  // The files only read the rows, so the workbook and the combined CSV are written beside the text files
  // (which are written side by side themselves); the small summary CSV waits for the first two, so that
  // a failed export stops before it as the files are named.
  Result<void> workbook, combined;
  {
    Concurrently workbookTask(
        [&] { workbook = ExportXLSX(rows, platform::joinPath(dir, kWorkbookName), result.Summary); });
    Concurrently combinedTask([&] { combined = ExportCSV(platform::joinPath(dir, kCombinedCSVName), rows); });
    TxtFilesResult txt = ExportProviderTxt(rows, platform::joinPath(dir, kProvidersDirName));
    combinedTask.join();
    if (txt.Err) return std::unexpected(*txt.Err);
    if (!combined) return std::unexpected(combined.error());
    result.TxtFiles = std::move(txt.TxtFiles);
    if (auto r = ExportSummaryCSV(platform::joinPath(dir, kSummaryCSVName), result.Summary); !r)
      return std::unexpected(r.error());
    // The renames into the folder reach the disk too.
    if (auto r = platform::syncDir(dir); !r) return std::unexpected(r.error());
  }  // the workbook is complete here, on every path
  if (!workbook) result.XLSXErr = workbook.error();
  return result;
}

}  // namespace mx
