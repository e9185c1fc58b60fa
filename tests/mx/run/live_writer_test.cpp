/*
 * Takes a live writer through whole runs in scratch folders. Rows arrive in batches and go to a
 * combined CSV and to a text and a CSV file for each group; Flush puts them on the disk, and
 * Finalize exports the full result and closes the writer. The status file is read along the way as
 * it goes from running to complete, cancelled or failed. The failure tests put a folder, a regular
 * file or /dev/full in the way, so the errors come from the file system itself.
 */
#include "mx/run/live_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "mx/text/json.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::pathExists;
using testing::readFile;
using testing::ScratchDir;

// Rows given the same returned pointer share one class, as addresses of one domain do in these
// tests. Classification and category are fixed; only the name and the domain differ between
// callers.
ClassRef provider(std::string name, std::string domain) {
  auto c = std::make_shared<Class>();
  c->Domain = std::move(domain);
  c->Provider = std::move(name);
  c->Classification = "Popular/Known Provider";
  c->Category = "mailbox";
  return c;
}

// Reads the status file anew at each call, so a result is a snapshot of that moment. A file that
// does not parse gives null, and the comparisons on it then fail.
JSON info(const std::string& runDir) {
  auto j = parseJSON(readFile(platform::joinPath(runDir, kRunInfoName)));
  return j ? *j : JSON();
}

std::vector<std::string> keysOf(const JSON& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(LiveWriter, RunWithNoRows) {
  ScratchDir tmp;
  const std::string dir = tmp.path("run");
  auto w = NewLiveWriter(dir);
  ASSERT_TRUE(w) << w.error().message;
  // The header is on the disk as soon as the writer exists, before a row or a flush.
  EXPECT_EQ(readFile(platform::joinPath(dir, "email_host_classification.csv")), CSVHeader());
  const std::string raw = readFile(platform::joinPath(dir, kRunInfoName));
  // Checks the raw text because parsing would hide its layout: an indent of two spaces and no line
  // break at the end.
  EXPECT_TRUE(raw.starts_with("{\n  \"count\": 0,\n  \"folder\": ")) << raw;
  EXPECT_TRUE(raw.ends_with("\"\n}")) << raw;
  JSON running = info(dir);
  EXPECT_EQ(keysOf(running), (std::vector<std::string>{"count", "folder", "startedAt", "status"}));
  EXPECT_EQ(running["status"], "running");
  EXPECT_EQ(running["folder"], platform::absolutePath(dir));
  // Only the length is checked, since the time itself differs from run to run.
  EXPECT_EQ(running["startedAt"].get<std::string>().size(), 24u);

  // The result has two layers: an error, or a value that is itself empty when the writer was
  // already closed. Both must be checked before the export is used.
  auto fin = (*w)->Finalize({}, false);
  ASSERT_TRUE(fin) << fin.error().message;
  ASSERT_TRUE(*fin);
  EXPECT_EQ((*fin)->Summary.Total, 0);
  // Group files are made for rows, so a run without any leaves this folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(testing::u8path((*w)->ProvidersDir)));
  EXPECT_EQ(readFile(platform::joinPath(dir, "email_host_classification.csv")), CSVHeader());
  JSON done = info(dir);
  EXPECT_EQ(keysOf(done),
            (std::vector<std::string>{"cancelled", "count", "finishedAt", "folder", "startedAt", "status"}));
  EXPECT_EQ(done["status"], "complete");
  EXPECT_EQ(done["count"], 0);
  EXPECT_EQ(done["cancelled"], false);
  // The start time must be carried over into the final status, not taken again.
  EXPECT_EQ(done["startedAt"], running["startedAt"]);
}

TEST(LiveWriter, RowsGoToTheCombinedAndGroupFiles) {
  ScratchDir tmp;
  const std::string dir = tmp.path();
  auto made = NewLiveWriter(dir);
  ASSERT_TRUE(made);
  LiveWriter& w = **made;
  auto colon = provider("Acme:", "acme.example");  // both names give the group key "Acme"
  auto angled = provider("<Acme>", "acme.test");
  auto blankOnly = provider("Ghost", "ghost.example");
  // The last row has a blank address. It is counted and goes into the CSV files, but gets no line
  // in the text file. The second address loses its outer blanks in the text file, while its CSV
  // line is made from the address as given.
  std::vector<Row> first = {{"a@acme.example", colon}, {"  b@acme.example ", colon}, {" \t", colon}};
  // A group met again within a batch goes on in the files it has open.
  std::vector<Row> second = {{"c@acme.test", angled}, {"   ", blankOnly}, {"d@acme.example", colon}};
  ASSERT_TRUE(w.WriteRows(first));
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(info(dir)["count"], 3);
  ASSERT_TRUE(w.WriteRows(second));
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(info(dir)["count"], 3);  // refreshed at most once a second

  std::string lines;
  for (const auto& r : first) lines += CSVLine(r.Email, *r.C);
  const std::string secondLines = CSVLine(second[0].Email, *second[0].C) + CSVLine(second[1].Email, *second[1].C) +
                                  CSVLine(second[2].Email, *second[2].C);
  // Acme gets the three rows of the first batch and the first and last of the second, in the order
  // written. The middle one belongs to Ghost.
  const std::string acmeLines = lines + CSVLine(second[0].Email, *second[0].C) + CSVLine(second[2].Email, *second[2].C);
  lines += secondLines;
  EXPECT_EQ(readFile(platform::joinPath(dir, "email_host_classification.csv")), CSVHeader() + lines);
  EXPECT_EQ(readFile(platform::joinPath(w.ProvidersDir, "Acme.txt")),
            "a@acme.example\nb@acme.example\nc@acme.test\nd@acme.example\n");
  EXPECT_EQ(readFile(platform::joinPath(w.ProvidersDir, "Acme.csv")), CSVHeader() + acmeLines);
  // The only Ghost row has a blank address, so the group has a CSV but no text file.
  EXPECT_FALSE(pathExists(platform::joinPath(w.ProvidersDir, "Ghost.txt")));
  EXPECT_EQ(readFile(platform::joinPath(w.ProvidersDir, "Ghost.csv")),
            CSVHeader() + CSVLine(second[1].Email, *second[1].C));

  // The final export rewrites the combined CSV and the text files and keeps the live group CSVs.
  std::vector<Row> all = first;
  all.insert(all.end(), second.begin(), second.end());
  auto fin = w.Finalize(all, true);
  ASSERT_TRUE(fin);
  ASSERT_TRUE(*fin);
  // Counts the lines of the text file: six rows less the two with blank addresses leave 4. The
  // status file below counts all 6.
  EXPECT_EQ((*fin)->TxtFiles, (std::map<std::string, int64_t>{{"Acme", 4}}));
  EXPECT_TRUE(pathExists(platform::joinPath(dir, "provider_summary.csv")));
  EXPECT_TRUE(pathExists(platform::joinPath(dir, "email_host_classification.xlsx")));
  EXPECT_EQ(readFile(platform::joinPath(w.ProvidersDir, "Acme.csv")), CSVHeader() + acmeLines);
  JSON done = info(dir);
  EXPECT_EQ(done["status"], "cancelled");
  EXPECT_EQ(done["cancelled"], true);
  EXPECT_EQ(done["count"], 6);

  // Closed: later calls write nothing and report nothing.
  const std::string combined = readFile(platform::joinPath(dir, "email_host_classification.csv"));
  const std::string status = readFile(platform::joinPath(dir, kRunInfoName));
  EXPECT_TRUE(w.WriteRows(first));
  EXPECT_TRUE(w.Flush());
  // Success with an empty value tells a repeated call from a failed export. The status stays
  // "cancelled" although this call passes false.
  auto again = w.Finalize(all, false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(readFile(platform::joinPath(dir, "email_host_classification.csv")), combined);
  EXPECT_EQ(readFile(platform::joinPath(dir, kRunInfoName)), status);
}

TEST(LiveWriter, FinalCountFallsBackToRowsWrittenAndStatusSurvivesAFailedExport) {
  ScratchDir tmp;
  auto w = NewLiveWriter(tmp.path());
  ASSERT_TRUE(w);
  auto c = provider("Gmail", "gmail.com");
  std::vector<Row> rows = {{"a@gmail.com", c}, {"b@gmail.com", c}};
  ASSERT_TRUE((*w)->WriteRows(rows));
  // The summary cannot take its name: the export fails, the status file is still final and says so.
  std::filesystem::create_directories(testing::u8path(tmp.path("provider_summary.csv")));
  // No rows are handed over here, so the final count comes from the two rows written before.
  auto fin = (*w)->Finalize({}, false);
  ASSERT_FALSE(fin);
  EXPECT_NE(fin.error().message.find("provider_summary.csv"), std::string::npos) << fin.error().message;
  JSON done = info(tmp.path());
  // The "error" key appears beside the keys of a normal end; the run without rows above has none.
  EXPECT_EQ(keysOf(done),
            (std::vector<std::string>{"cancelled", "count", "error", "finishedAt", "folder", "startedAt", "status"}));
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"], fin.error().message);
  EXPECT_EQ(done["count"], 2);
}

TEST(LiveWriter, FailuresToCreateOrOpenFiles) {
  ScratchDir tmp;
  testing::writeFile(tmp.path("file"), "x");
  // The parent is a regular file, so the run folder cannot be made.
  EXPECT_FALSE(NewLiveWriter(tmp.path("file/run")));
  // A folder already has the name of the combined CSV, so that file cannot be opened.
  std::filesystem::create_directories(testing::u8path(tmp.path("run2/email_host_classification.csv")));
  EXPECT_FALSE(NewLiveWriter(tmp.path("run2")));

  auto w = NewLiveWriter(tmp.path("run3"));
  ASSERT_TRUE(w);
  // Creating the writer succeeds, because group files are opened only when the first row of their
  // group arrives. The error therefore comes from WriteRows.
  std::filesystem::create_directories(testing::u8path(platform::joinPath((*w)->ProvidersDir, "Gmail.txt")));
  auto c = provider("Gmail", "gmail.com");
  std::vector<Row> rows = {{"a@gmail.com", c}, {"b@gmail.com", c}};
  auto r = (*w)->WriteRows(rows);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Gmail.txt"), std::string::npos) << r.error().message;
}

TEST(LiveWriter, AFailedFileKeepsFailingWhileTheOthersAreFlushed) {
  if (!pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchDir tmp;
  auto w = NewLiveWriter(tmp.path());
  ASSERT_TRUE(w);
  // /dev/full can be opened but refuses each write for lack of space, so the failure shows only
  // when the buffer is flushed.
  std::filesystem::create_symlink("/dev/full", testing::u8path(platform::joinPath((*w)->ProvidersDir, "Gmail.txt")));
  auto c = provider("Gmail", "gmail.com");
  std::vector<Row> rows = {{"a@gmail.com", c}};
  ASSERT_TRUE((*w)->WriteRows(rows));  // into the buffers only
  auto first = (*w)->Flush();
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().message.find("Gmail.txt"), std::string::npos) << first.error().message;
  // The failure is remembered: a second flush with no new rows still reports it.
  EXPECT_FALSE((*w)->Flush());
  EXPECT_EQ(readFile(tmp.path("email_host_classification.csv")), CSVHeader() + CSVLine(rows[0].Email, *c));
  EXPECT_EQ(readFile(platform::joinPath((*w)->ProvidersDir, "Gmail.csv")), CSVHeader() + CSVLine(rows[0].Email, *c));
  // The export writes every file anew, yet a live file failed: the run says it failed.
  ASSERT_TRUE((*w)->Finalize(rows, false));
  JSON done = info(tmp.path());
  EXPECT_EQ(done["status"], "failed");
  // The status holds the error of the first flush, although Finalize itself succeeded.
  EXPECT_EQ(done["error"], first.error().message);
}

TEST(LiveWriter, FilesOnDiskHoldOnlyWholeLinesBetweenFlushes) {
  // Whatever falls on the disk when a buffer fills (and a kill may come after any of it) ends in a break.
  ScratchDir tmp;
  auto w = NewLiveWriter(tmp.path());
  ASSERT_TRUE(w);
  auto c = provider("Gmail", "gmail.com");
  const std::string txt = platform::joinPath((*w)->ProvidersDir, "Gmail.txt");
  const std::string csv = platform::joinPath((*w)->ProvidersDir, "Gmail.csv");
  // No Flush is called, so only a filling buffer brings data to the disk. The text lines run from
  // 12 to 48 bytes (1 to 37 letters, the 10 of "@gmail.com" and the line break), about 17,900
  // bytes in all, so a cut at a fixed size would hardly keep falling on a line end.
  for (int i = 0; i < 600; ++i) {
    const std::vector<Row> one = {{std::string(static_cast<size_t>(1 + i % 37), 'a') + "@gmail.com", c}};
    ASSERT_TRUE((*w)->WriteRows(one));
    const std::string onDisk = pathExists(txt) ? readFile(txt) : "";
    ASSERT_TRUE(onDisk.empty() || onDisk.back() == '\n') << "after row " << i;
    const std::string rowsOnDisk = pathExists(csv) ? readFile(csv) : "";
    ASSERT_TRUE(rowsOnDisk.empty() || rowsOnDisk.ends_with("\r\n")) << "after row " << i;
  }
}

}  // namespace
}  // namespace mx
