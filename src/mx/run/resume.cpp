#include "mx/run/resume.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "mx/export/export.h"
#include "mx/input/normalize.h"
#include "mx/rules/classify.h"
#include "mx/run/live_writer.h"
#include "mx/run/plan.h"
#include "mx/text/json.h"
#include "platform/fs.h"

namespace mx {
namespace {

constexpr int64_t kRecordVersion = 1;
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// One entry per line: the entry's bytes with backslash, CR and LF escaped, so that any entry reads back.
void writeEscaped(BufferedWriter& w, std::string_view entry) {
  // Start of the stretch not yet written; text between escaped characters goes out in one piece.
  size_t from = 0;
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c != '\\' && c != '\n' && c != '\r') continue;
    w.write(entry.substr(from, i - from));
    // The backslash needs its own escape: without it, an entry holding a backslash followed by the
    // letter n would read back as a line feed.
    w.write(c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r");
    from = i + 1;
  }
  w.write(entry.substr(from));
  w.write("\n");
}

std::string unescape(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept; writeEscaped does not produce
    // one, as it writes backslashes in pairs.
    if (line[i] != '\\' || i + 1 == line.size()) {
      out.push_back(line[i]);
      continue;
    }
    // Stepping over the escaped character keeps pairs together: two backslashes and an n give one
    // backslash and an n, not a backslash and a line feed.
    const char next = line[++i];
    out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
  }
  return out;
}

template <typename T>
bool take(const JSON& doc, const char* key, T& into) {
  auto it = doc.find(key);
  if (it == doc.end()) return false;
  try {
    into = it->get<T>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A quoted cell that begins with an apostrophe and a character a spreadsheet starts a formula with is a
// cell the CSV writer neutralised: the apostrophe is its, not the cell's.
void undoFormulaGuard(std::string& field) {
  if (field.size() >= 2 && field[0] == '\'' && std::string_view("=+-@\t\r").find(field[1]) != std::string_view::npos)
    field.erase(0, 1);
}

// The records of a CSV text as written by csvJoin: fields quoted when they hold a quote, comma or line
// break; each record ends in CR LF. A last record without its CR LF was cut off and is left out.
std::vector<std::vector<std::string>> csvRecords(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  // quoted holds only between the quotes, while wasQuoted lasts to the end of the field, where
  // endField needs it to decide about the apostrophe.
  bool quoted = false, wasQuoted = false;
  auto endField = [&] {
    if (wasQuoted) undoFormulaGuard(field);
    fields.push_back(std::move(field));
    // A moved-from string has an unspecified value, so it is cleared before the next field is
    // collected.
    field.clear();
    wasQuoted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field.push_back(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote inside a quoted field stands for one; the second is skipped so that it
        // does not close the field.
        field.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      endField();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Reached only outside quotes, so a line break inside a quoted cell stays part of the cell.
      // A lone CR or LF outside quotes is taken as text below.
      endField();
      records.push_back(std::move(fields));
      fields.clear();
      ++i;
    } else {
      field.push_back(c);
    }
  }
  return records;
}

}  // namespace

RunRecord NewRunRecord(Settings s, std::vector<RunSource> sources, std::vector<std::string> dohEndpoints) {
  Clamp(s);
  return RunRecord{.Entries = {},
                   .Dedupe = s.Dedupe,
                   .FallbackA = s.FallbackA,
                   .DNSMode = std::move(s.DNSMode),
                   .DNSServers = std::move(s.DNSServers),
                   .TimeoutMs = s.TimeoutMs,
                   .Retries = s.Retries,
                   .Workers = s.Workers,
                   .DoHEndpoints = std::move(dohEndpoints),
                   .Sources = std::move(sources)};
}

void ApplyRunRecord(const RunRecord& r, Settings& s) {
  s.Dedupe = r.Dedupe;
  s.FallbackA = r.FallbackA;
  s.DNSMode = r.DNSMode;
  s.DNSServers = r.DNSServers;
  s.TimeoutMs = r.TimeoutMs;
  s.Retries = r.Retries;
  s.Workers = r.Workers;
}

Result<void> WriteRunRecord(std::string_view runDir, const RunRecord& r) {
  auto entries = writeAtomic(platform::joinPath(runDir, kRunEntriesName), [&](BufferedWriter& w) -> Result<void> {
    for (const std::string& e : r.Entries) writeEscaped(w, e);
    return {};
  });
  if (!entries) return entries;
  JSON sources = JSON::array();
  for (const RunSource& src : r.Sources)
    sources.push_back({{"path", src.Path},
                       {"column", src.Columns.empty() ? std::string() : src.Columns.front()},
                       {"columns", src.Columns},
                       {"allAddressColumns", src.AllAddressColumns},
                       {"sheet", src.Sheet}});
  JSON doc = {{"version", kRecordVersion},      {"entries", r.Entries.size()}, {"dedupe", r.Dedupe},
              {"fallbackA", r.FallbackA},       {"dnsMode", r.DNSMode},        {"dnsServers", r.DNSServers},
              {"timeoutMs", r.TimeoutMs},       {"retries", r.Retries},        {"workers", r.Workers},
              {"dohEndpoints", r.DoHEndpoints}, {"sources", sources}};
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return writeAtomic(platform::joinPath(runDir, kRunInputName), [&](BufferedWriter& w) -> Result<void> {
    w.write(text);
    return {};
  });
}

Result<RunRecord> ReadRunRecord(std::string_view runDir) {
  auto text = platform::readWholeFile(platform::joinPath(runDir, kRunInputName));
  if (!text) return std::unexpected(text.error());
  auto doc = parseJSONBounded(*text);
  if (!doc || !doc->is_object()) return fail(std::string(kRunInputName) + " does not read");
  RunRecord r;
  size_t count = 0;
  if (!take(*doc, "entries", count) || !take(*doc, "dedupe", r.Dedupe) || !take(*doc, "fallbackA", r.FallbackA) ||
      !take(*doc, "dnsMode", r.DNSMode) || !take(*doc, "dnsServers", r.DNSServers) ||
      !take(*doc, "timeoutMs", r.TimeoutMs) || !take(*doc, "retries", r.Retries) || !take(*doc, "workers", r.Workers) ||
      !take(*doc, "dohEndpoints", r.DoHEndpoints))
    return fail(std::string(kRunInputName) + " lacks an option");
  // Sources only say where the list came from; a record without them still resumes.
  if (auto it = doc->find("sources"); it != doc->end() && it->is_array()) {
    for (const JSON& src : *it) {
      RunSource one;
      std::string column;  // all a record of one chosen column held
      if (!src.is_object() || !take(src, "path", one.Path) || !take(src, "sheet", one.Sheet)) continue;
      if (!take(src, "columns", one.Columns) && take(src, "column", column) && !column.empty()) one.Columns = {column};
      take(src, "allAddressColumns", one.AllAddressColumns);
      r.Sources.push_back(std::move(one));
    }
  }
  auto lines = platform::readWholeFile(platform::joinPath(runDir, kRunEntriesName));
  if (!lines) return std::unexpected(lines.error());
  r.Entries.reserve(count);
  std::string_view rest = *lines;
  for (size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1))
    r.Entries.push_back(unescape(rest.substr(0, nl)));
  if (r.Entries.size() != count || !rest.empty()) return fail(std::string(kRunEntriesName) + " is incomplete");
  return r;
}

Result<std::vector<Row>> ReadCombinedRows(std::string_view runDir) {
  auto text = platform::readWholeFile(platform::joinPath(runDir, kCombinedCSVName));
  if (!text) return std::unexpected(text.error());
  // The file is made holding its header: one that does not begin with it is no run's combined CSV (a
  // damaged or foreign file), unless it is an older build's, cut off while its header was written.
  if (const std::string header = CSVHeader(); std::string_view(header).starts_with(*text)) return std::vector<Row>();
  std::string_view body = *text;
  if (body.starts_with(kBOM)) body.remove_prefix(kBOM.size());
  std::vector<std::vector<std::string>> records = csvRecords(body);
  if (records.empty() || !std::ranges::equal(records[0], kResultColumns))
    return fail(std::string(kCombinedCSVName) + " does not begin with its header: it is not a run's combined CSV");
  std::vector<Row> rows;
  rows.reserve(records.size() - 1);
  // Rows of a domain share one Class, as they did in the run; the key is every exported column.
  std::unordered_map<std::string, ClassRef> classes;
  for (size_t i = 1; i < records.size(); ++i) {
    std::vector<std::string>& f = records[i];
    if (f.size() != 7) return fail("unexpected line " + std::to_string(i + 1) + " in " + std::string(kCombinedCSVName));
    std::string key;
    for (size_t k = 1; k < 7; ++k) key += f[k] + '\x1f';
    ClassRef& c = classes[key];
    if (!c) {
      Class made;
      made.Domain = std::move(f[1]);
      made.PrimaryMX = std::move(f[2]);
      made.AllMXJoined = std::move(f[3]);
      made.Provider = std::move(f[4]);
      made.Classification = std::move(f[5]);
      made.Category = std::move(f[6]);
      c = std::make_shared<const Class>(std::move(made));
    }
    rows.push_back(Row{std::move(f[0]), c});
  }
  return rows;
}

Result<ResumePoint> PlanResume(std::string_view runDir, const RunRecord& record) {
  // The record is written before the combined CSV: a run killed between the two has no rows yet.
  auto rows = platform::exists(platform::joinPath(runDir, kCombinedCSVName)) ? ReadCombinedRows(runDir)
                                                                             : Result<std::vector<Row>>();
  if (!rows) return std::unexpected(rows.error());
  const plan p = buildPlan(record.Entries, record.Dedupe);

  std::unordered_map<std::string_view, size_t> written;  // rows on disk per domain
  size_t invalidWritten = 0;
  for (const Row& r : *rows) {
    if (r.C->Classification == kLabelInvalidEmail) {
      ++invalidWritten;
    } else {
      ++written[r.C->Domain];
    }
  }
  std::unordered_set<std::string_view> done;  // planned domains with all their rows
  for (size_t d = 0; d < p.domains.size(); ++d) {
    auto it = written.find(p.domains[d]);
    if (it != written.end() && it->second == p.size(d)) done.insert(p.domains[d]);
  }
  const bool invalidDone = invalidWritten == p.invalid.size();

  ResumePoint out;
  for (Row& r : *rows) {
    const bool invalid = r.C->Classification == kLabelInvalidEmail;
    if (invalid ? invalidDone : done.contains(r.C->Domain)) out.Kept.push_back(std::move(r));
  }
  for (const std::string& e : record.Entries) {
    const std::string address = NormalizeEmail(e);
    const bool finished =
        address.empty() ? invalidDone : done.contains(std::string_view(address).substr(address.rfind('@') + 1));
    if (!finished) out.Remaining.push_back(e);
  }
  if (auto info = platform::readWholeFile(platform::joinPath(runDir, kRunInfoName))) {
    if (auto doc = parseJSONBounded(*info); doc && doc->is_object()) take(*doc, "startedAt", out.StartedAt);
  }
  return out;
}

}  // namespace mx
