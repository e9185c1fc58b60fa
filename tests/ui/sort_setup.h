#pragma once
// What the Sort, Results and Summary page tests share: settings that keep every lookup on the fixture's
// loopback servers, the lists they sort, and waiting for a run's end.
//
// Two servers serve them: the fixture's unbound answers at once (the exchangers of mx.test,
// northfield-dental.test, brightwater-freight.test and kesslerandsons.test are named *.example.test,
// addr.test has only an address, nullmx.test a null MX, names it does not know are NXDOMAIN); the
// scripted server never answers a name whose first label is "silence" and gives
// "cname.*" an exchanger MX.Behind.Cname.Test., so a list of those runs slowly enough to watch. No list
// has a domain that exists without MX and address records: such a domain would fall back to the public
// DNS-over-HTTPS services.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mx/export/export.h"
#include "mx/export/results_workbook.h"
#include "page_driver.h"

namespace uitest {

// Settings for a window test: mode "system" on the given servers ("127.0.0.1:PORT"), results under the
// folder, two custom providers ("Example Mail" for *.example.test, "Cname Mail" for *.behind.cname.test).
inline std::string sortSettings(const std::vector<std::string>& servers, const std::wstring& resultsFolder,
                                int workers = 4, int timeoutMs = 500) {
  std::string list;
  for (const auto& s : servers) list += (list.empty() ? "" : ",") + jsonString(s);
  return "{\"dnsMode\":\"system\",\"dnsServers\":[" + list + "],\"timeoutMs\":" + std::to_string(timeoutMs) +
         ",\"retries\":0,\"workers\":" + std::to_string(workers) +
         ",\"fallbackA\":true,\"dedupe\":true,\"outputFolder\":" + jsonString(narrow(resultsFolder)) +
         ",\"customProviders\":["
         "{\"id\":\"example-mail\",\"name\":\"Example Mail\",\"category\":\"mailbox\",\"domains\":[],"
         "\"mxPatterns\":[{\"pattern\":\"example.test\",\"match\":\"contains\"}]},"
         "{\"id\":\"cname-mail\",\"name\":\"Cname Mail\",\"category\":\"hosting\",\"domains\":[],"
         "\"mxPatterns\":[{\"pattern\":\"behind.cname.test\",\"match\":\"contains\"}]}]}";
}

inline std::string unboundServer() {
  return "127.0.0.1:" + dnsServers()["UNBOUND_PORT"];
}
inline std::string scriptedServer() {
  return "127.0.0.1:" + dnsServers()["SCRIPTED_A_PORT"];
}

// A quick list for unbound, as a CSV file with one column: 10 entries, 9 rows after de-duplication, two of
// them invalid entries (one with a comma, so a quoted field).
inline std::string quickList() {
  return "email\n"
         "Jane@MX.test\n"
         "john@mx.test\n"
         "jane@mx.test\n"
         "info@addr.test\n"
         "sales@addr.test\n"
         "postmaster@nullmx.test\n"
         "nobody@nowhere1.test\n"
         "nobody@nowhere2.test\n"
         "\"\"\"odd,name\"\"@mx.test\"\n"
         "not an address\n";
}

// Addresses of the shape business lists hold, for unbound: three companies whose mail goes to the
// exchangers of "Example Mail".
inline std::string typicalList() {
  return "bschmidt@northfield-dental.test\n"
         "frontdesk@northfield-dental.test\n"
         "a.weber@northfield-dental.test\n"
         "m.okafor@brightwater-freight.test\n"
         "dispatch@brightwater-freight.test\n"
         "j.kessler@kesslerandsons.test\n"
         "orders@kesslerandsons.test\n"
         "info@kesslerandsons.test\n";
}

// A slow list for the scripted server: domain d (0 .. domains - 1) is silent (half a second to time out)
// when d is even, else an answered cname domain; three addresses each.
inline std::string slowList(int domains) {
  std::string out;
  for (int d = 0; d < domains; ++d)
    for (int a = 0; a < 3; ++a)
      out +=
          "user" + std::to_string(a) + "@" + (d % 2 == 0 ? "silence" : "cname") + ".d" + std::to_string(d) + ".test\n";
  return out;
}

// A workbook of our own writer with rows addresses over four domains of unbound (a fast answer each):
// sheet "Results", address column "Email".
inline bool writeBigWorkbook(const std::wstring& path, int rows) {
  std::vector<mx::Row> list;
  list.reserve(static_cast<size_t>(rows));
  auto c = std::make_shared<mx::Class>();
  const char* domains[] = {"mx.test", "addr.test", "nullmx.test", "nowhere.test"};
  for (int i = 0; i < rows; ++i) list.push_back({"user" + std::to_string(i) + "@" + domains[i % 4], c});
  return mx::ExportXLSX(list, narrow(path), mx::Summarize(list)).has_value();
}

// A file of rows with its lines after the header (a CSV file's first line) in sorted order: rows come in
// the order their lookups end, which timing decides (a silent domain's lookup ends after later ones).
inline std::string sortedRows(const std::string& text, bool header) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(lines.begin() + (header && !lines.empty() ? 1 : 0), lines.end());
  std::string out;
  for (const auto& line : lines) out += line;
  return out;
}

// The files of a run folder (providers/ included): the CSV and text files with their rows (sortedRows),
// every other file by its presence only (the status file, the workbook and the run's record hold times
// and paths).
inline std::map<std::wstring, std::string> runFiles(const std::wstring& run) {
  std::map<std::wstring, std::string> files;
  for (const auto& name : folderEntries(run)) {
    if (name == L"providers") continue;
    files[name] = name.ends_with(L".csv") ? sortedRows(readFile(run + L"\\" + name), true) : std::string("present");
  }
  for (const auto& name : folderEntries(run + L"\\providers"))
    files[L"providers\\" + name] = sortedRows(readFile(run + L"\\providers\\" + name), name.ends_with(L".csv"));
  return files;
}

// The only folder in the results folder (the run folder of a window with one run), or empty.
inline std::wstring onlyRunFolder(const std::wstring& results) {
  auto entries = folderEntries(results);
  return entries.size() == 1 ? results + L"\\" + entries[0] : std::wstring();
}

// Waits for the status line to begin with "Finished:" or "Cancelled:" with "Start Sorting" usable again:
// right after a second Start the line still tells of the first run until the new one says "Sorting…",
// but the button is off from the click on.
inline bool waitForRunEnd(const App& app, std::chrono::milliseconds timeout = 60s) {
  return waitUntil(
      [&] {
        const std::wstring s = statusText(app);
        return (s.starts_with(L"Finished:") || s.starts_with(L"Cancelled:")) && IsWindowEnabled(app.control(kStart));
      },
      timeout);
}

// Sorts quickList() as a CSV file in the folder, opened through the Open dialog (a pasted list would be cut
// at the comma inside the quoted address), and waits for the run's end; false when a step failed.
inline bool sortQuickList(const App& app, const std::wstring& folder) {
  const std::wstring file = folder + L"\\quick.csv";
  writeFile(file, quickList());
  if (!openThroughDialog(app, file) ||
      !waitUntil([&] { return enabled(app, kStart) && fileLabel(app).starts_with(L"quick.csv"); }))
    return false;
  app.click(kStart);
  return waitForRunEnd(app);
}

}  // namespace uitest
