/*
 * Pins down the export's output byte by byte, from single CSV cells up to a whole result folder.
 * The early tests call the pure functions for escaping, line building, counting and naming on
 * tables of input and expected output. The middle ones drive writeAtomic through failures made
 * with real files, folders and a full device. The last ones run ExportAll, which brings these
 * parts together, and read back what lies on disk. Rows point to shared Class objects, so several
 * addresses can have one class, and each test that writes files has a ScratchDir of its own.
 */
#include "mx/export/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/classes.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::makeClass;
using testing::pathExists;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

TEST(Csv, EscapeQuotesForQuoteCommaLineBreaksAndFormulas) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"  leading spaces", "  leading spaces"},
      {"semi;colon", "semi;colon"},
      {"tab\there ", "tab\there "},
      // What a spreadsheet would read as a formula is neutralised: an apostrophe in front, in quotes.
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"-x@y.com", "\"'-x@y.com\""},
      {"+49 30 1234", "\"'+49 30 1234\""},
      {"+x <news@x.test>", "\"'+x <news@x.test>\""},
      {"-", "\"'-\""},
      {"-1e", "\"'-1e\""},
      {"-.", "\"'-.\""},
      // Plain numbers and an address as written cannot run: they stay as they are.
      {"-89.65", "-89.65"},
      {"-6", "-6"},
      {"+1", "+1"},
      {"-.5", "-.5"},
      {"-1.5E-3", "-1.5E-3"},
      {"-3,5", "\"-3,5\""},
      {"+news@x.test", "+news@x.test"},
      {"+News@X.test", "+News@X.test"},
      {" =1", " =1"},  // only the first character counts
      {"a=b@x.com", "a=b@x.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(CSVEscape(c.in), c.out) << c.in;
}

TEST(Csv, HeaderBytesAndRowLine) {
  // The byte order mark stands in a literal of its own because a hex escape takes in every hex
  // digit that follows: joined to "Email", the last escape would read as \xBFE and no longer fit a
  // char.
  EXPECT_EQ(CSVHeader(),
            "\xEF\xBB\xBF"
            "Email,Domain,Primary_MX,All_Resolved_MX,Detected_Provider,Classification,Category\r\n");
  auto c = makeClass("example.com", "Acme, Inc.", "Popular/Known Provider", "mailbox", "mx1.example.com",
                     "mx1.example.com; mx2.example.com");
  // The leading space of the address is kept. Only the provider needs quotes, for its comma; the
  // MX list is joined with "; " and so stays one unquoted cell.
  EXPECT_EQ(CSVLine(" a@example.com", *c),
            " a@example.com,example.com,mx1.example.com,mx1.example.com; mx2.example.com,\"Acme, Inc.\","
            "Popular/Known Provider,mailbox\r\n");
  // An empty Class still gives all seven columns: the address and six commas, so the columns stay
  // aligned with the header.
  EXPECT_EQ(CSVLine("x", Class{}), "x,,,,,,\r\n");
}

// One builder serves all the rows, so anything it carried over from the previous row would show up
// here. The order covers a repeated class, a change of class, a row without one, and a return to a
// class seen before. CSVLine, which gets no earlier row, gives the expected text.
TEST(Csv, LineBuilderMatchesCsvLineAcrossClassChanges) {
  auto acme = makeClass("example.com", "Acme, Inc.", "Popular/Known Provider", "mailbox", "mx1.example.com",
                        "mx1.example.com; mx2.example.com");
  auto other = makeClass("other.test", "Quote \"Q\"", "Private/Custom Domain", "");
  // The second address has a comma, so the email cell must be escaped for each row even where the
  // class is the same as before.
  const std::vector<Row> rows = {{"a@example.com", acme}, {"b,c@example.com", acme}, {"d@other.test", other},
                                 {"no class", nullptr},   {"e@example.com", acme},   {"e@example.com", acme}};
  CSVLineBuilder lines;
  for (const Row& row : rows) EXPECT_EQ(lines.line(row), CSVLine(row.Email, classOf(row))) << row.Email;
}

// The rows add up to 5 + 5 + 7 + 1 + 1 = 19. By provider that is Yahoo 7, Gmail 6, Outlook 5 and
// one without a name, listed from the largest count down. An empty provider or classification is
// shown as "(empty)", an empty category as "(none)".
TEST(Summary, OrderTiesPercentagesAndEmptyKeys) {
  auto gmail = makeClass("gmail.com", "Gmail", "Popular/Known Provider", "mailbox");
  auto outlook = makeClass("outlook.com", "Outlook", "Popular/Known Provider", "mailbox");
  auto yahoo = makeClass("yahoo.com", "Yahoo", "Popular/Known Provider", "mailbox");
  std::vector<Row> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({"g@gmail.com", gmail});
  for (int i = 0; i < 5; ++i) rows.push_back({"o@outlook.com", outlook});
  for (int i = 0; i < 7; ++i) rows.push_back({"y@yahoo.com", yahoo});
  rows.push_back({"nothing", makeClass("", "", "")});
  // Rows of one class need not be adjacent: this one must raise Gmail from 5 to 6, which also puts
  // it ahead of Outlook.
  rows.push_back({"gmail again", gmail});  // a later row of an earlier Class

  Summary s = Summarize(rows);
  EXPECT_EQ(s.Total, 19);
  ASSERT_EQ(s.Providers.size(), 4u);
  EXPECT_EQ(s.Providers[0].Name, "Yahoo");
  EXPECT_EQ(s.Providers[1].Name, "Gmail");
  EXPECT_EQ(s.Providers[1].Count, 6);
  EXPECT_EQ(s.Providers[2].Name, "Outlook");
  EXPECT_EQ(s.Providers[3].Name, "(empty)");
  // Pct runs from 0 to 100 and is not rounded here: 7 of 19 is about 36.84.
  EXPECT_DOUBLE_EQ(s.Providers[0].Pct, 7.0 / 19.0 * 100);
  ASSERT_EQ(s.Classifications.size(), 2u);
  EXPECT_EQ(s.Classifications[1].Name, "(empty)");
  ASSERT_EQ(s.Categories.size(), 2u);
  EXPECT_EQ(s.Categories[1].Name, "(none)");

  EXPECT_EQ(Summarize({}).Total, 0);
}

// The first two entries stay as they are, and C and D merge into "Other" with count 1 + 1 = 2 and
// share 10 + 10 = 20. The limit does not count "Other", so a limit of 2 can return three entries.
TEST(Summary, LargestSharesSumTheRestAsOther) {
  const std::vector<Count> counts = {{"A", 5, 50}, {"B", 3, 30}, {"C", 1, 10}, {"D", 1, 10}};
  const std::vector<Count> two = LargestShares(counts, 2);
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[1].Name, "B");
  EXPECT_EQ(two[2].Name, "Other");
  EXPECT_EQ(two[2].Count, 2);
  EXPECT_DOUBLE_EQ(two[2].Pct, 20);
  EXPECT_EQ(LargestShares(counts, 4).size(), 4u);  // nothing left over: no "Other"
  // With no counts at all there is no "Other" entry of zero either.
  EXPECT_TRUE(LargestShares({}).empty());
}

TEST(Summary, CsvShowsTwoDecimalsWhileCountKeepsFullPrecision) {
  auto a = makeClass("a.example", "A", "Private/Custom Domain");
  auto b = makeClass("b.example", "B", "Private/Custom Domain");
  std::vector<Row> rows = {{"1@a.example", a}, {"2@b.example", b}, {"3@b.example", b}};
  Summary s = Summarize(rows);
  // One row of three is 33.333..., kept in full in the Summary; only the file below rounds it to
  // 33.33, and B's two rows to 66.67.
  EXPECT_DOUBLE_EQ(s.Providers[1].Pct, 100.0 / 3.0);
  ScratchDir tmp;
  ASSERT_TRUE(ExportSummaryCSV(tmp.path("s.csv"), s));
  EXPECT_EQ(readFile(tmp.path("s.csv")), "\xEF\xBB\xBFProvider,Count,Percent\r\nB,2,66.67\r\nA,1,33.33\r\n");

  Summary whole;
  // Both entries have count 1 but different shares, so the file must take Pct as stored and not
  // work it out from the counts. The 0.5 means half a percent and is written as 0.50.
  whole.Providers = {{"All", 1, 100}, {"Half", 1, 0.5}};
  ASSERT_TRUE(ExportSummaryCSV(tmp.path("w.csv"), whole));
  EXPECT_EQ(readFile(tmp.path("w.csv")), "\xEF\xBB\xBFProvider,Count,Percent\r\nAll,1,100.00\r\nHalf,1,0.50\r\n");
}

// Forbidden and control characters become underscores, then spaces, dots and underscores are cut
// from both ends: "<Acme>" turns into "_Acme_" and then "Acme". If nothing is left, the name is
// Unknown_Provider. The underscore before a Windows device name such as "con" has to come after
// the cutting, or it would be cut off again. An invalid UTF-8 byte becomes U+FFFD, while valid
// non-ASCII text stays.
TEST(Names, SafeFilename) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"Gmail", "Gmail"},
      {"Acme: Mail", "Acme_ Mail"},
      {"<Acme>", "Acme"},
      {"a/b\\c|d?e*f\"g", "a_b_c_d_e_f_g"},
      {"con", "_con"},
      {"Lpt9", "_Lpt9"},
      {"COM10", "COM10"},
      {"nul.backup", "_nul.backup"},  // Windows opens the device also with an extension
      {"   ", "Unknown_Provider"},
      {"...", "Unknown_Provider"},
      {"", "Unknown_Provider"},
      {" ._Mail Co._ ", "Mail Co"},
      {"tab\there\x01", "tab_here"},
      {"Zoho\xff", "Zoho\xEF\xBF\xBD"},
      {"Яндекс", "Яндекс"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFilename(c.in), c.out) << c.in;
}

// A classification that names an outcome decides the key alone, whatever the provider says:
// "Timeout" with provider "x" gives Timeout. Otherwise the provider's safe file name is the key.
// The clash with outcome keys is checked on that name and without regard to case: " no_mx. " is
// cut to "no_mx", equals No_MX and gets an underscore, whereas "DNS Error" has a space where the
// key has an underscore and so does not clash.
TEST(Names, ExportGroupKeyByClassification) {
  const struct {
    std::string_view classification, provider, key;
  } cases[] = {
      {"No MX", "No MX", "No_MX"},
      {"Null MX", "", "Null_MX"},
      {"Timeout", "x", "Timeout"},
      {"NXDOMAIN", "", "NXDOMAIN"},
      {"DNS Error", "DNS Error", "DNS_Error"},
      {"Invalid Email", "", "Invalid_Email"},
      {"Invalid/No MX", "", "Invalid_Email"},
      {"Private/Custom Domain", "Private/Custom Domain", "Private_Custom_Domain"},
      {"Self-hosted / A-record", "", "Self_hosted_A_record"},
      {"Popular/Known Provider", "Microsoft 365", "Microsoft 365"},
      {"Popular/Known Provider", "", "Unknown_Provider"},
      {"no mx", "Aux", "_Aux"},  // labels match case-sensitively
      // A provider named like an outcome's group gets a file apart from the outcome's; other names keep theirs.
      {"Popular/Known Provider", "Timeout", "_Timeout"},
      {"Popular/Known Provider", " no_mx. ", "_no_mx"},
      {"Popular/Known Provider", "DNS Error", "DNS Error"},
      {"Popular/Known Provider", "Timeouts", "Timeouts"},
  };
  for (const auto& c : cases) {
    Class k;
    k.Classification = c.classification;
    k.Provider = c.provider;
    EXPECT_EQ(ExportGroupKey(k), c.key) << c.classification << " / " << c.provider;
  }
}

TEST(Names, Note) {
  EXPECT_EQ(Note("Null MX"), "No mail accepted");
  EXPECT_EQ(Note("DNS Error"), "Unreachable (TW-E602)");
  EXPECT_EQ(Note("Popular/Known Provider"), "Hosted mail");
  EXPECT_EQ(Note("Self-hosted / A-record"), "Self-hosted");
  // A classification without a note gives empty text, not an error.
  EXPECT_EQ(Note("something else"), "");
}

TEST(AtomicWrite, ReplacesWholeOrLeavesTargetUntouched) {
  ScratchDir tmp;
  const std::string target = tmp.path("sub/out.txt");
  // The inner lambda copies the text because it runs inside writeAtomic, after fillWith has
  // returned and its parameter is gone.
  auto fillWith = [](std::string text) {
    return [text](BufferedWriter& w) -> Result<void> {
      w.write(text);
      return w.status();
    };
  };

  // Missing parents are created; an existing file is replaced whole, bytes as written.
  ASSERT_TRUE(writeAtomic(target, fillWith(std::string(200000, 'x'))));
  // Ten bytes replace 200000, so a target overwritten in place without being cut would show a tail
  // of x. The mixed line ends show that none are translated.
  ASSERT_TRUE(writeAtomic(target, fillWith("short\r\nlf\n")));
  EXPECT_EQ(readFile(target), "short\r\nlf\n");

  // A failing fill leaves the old content and no temporary file.
  auto failing = writeAtomic(target, [](BufferedWriter& w) -> Result<void> {
    w.write("partial");
    return fail("source broke");
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message, "source broke");
  EXPECT_EQ(readFile(target), "short\r\nlf\n");
  EXPECT_FALSE(pathExists(target + ".tmp"));

  // A target that is a folder: the rename fails, the folder stays, the temporary file is gone.
  const std::string dirTarget = tmp.path("taken");
  // The inner folder gives the target some content, so the check below can tell an untouched
  // folder from one removed and made again.
  std::filesystem::create_directories(testing::u8path(dirTarget + "/inside"));
  auto onDir = writeAtomic(dirTarget, fillWith("data"));
  ASSERT_FALSE(onDir);
  EXPECT_NE(onDir.error().message.find("taken"), std::string::npos) << onDir.error().message;
  EXPECT_TRUE(platform::isDir(dirTarget + "/inside"));
  EXPECT_FALSE(pathExists(dirTarget + ".tmp"));

  // A folder that cannot be made: its parent is a regular file.
  writeFile(tmp.path("plain"), "file");
  auto underFile = writeAtomic(tmp.path("plain/x/out.txt"), fillWith("data"));
  ASSERT_FALSE(underFile);
  EXPECT_FALSE(underFile.error().message.empty());
  EXPECT_EQ(readFile(tmp.path("plain")), "file");
}

TEST(AtomicWrite, DiskFullLeavesTheTargetUntouched) {
  // The temporary file's name points at a device that is always full, so the buffered writes fail.
  if (!pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchDir tmp;
  const std::string target = tmp.path("out.csv");
  writeFile(target, "old");
  // writeAtomic opens target + ".tmp", follows this link and writes to the device. It must
  // therefore check the writer itself before the rename, since the fill reports success.
  std::filesystem::create_symlink("/dev/full", testing::u8path(target + ".tmp"));
  auto r = writeAtomic(target, [](BufferedWriter& w) -> Result<void> {
    w.write(std::string(100000, 'x'));  // larger than the buffer: fails inside fill
    return {};                          // ... and fill does not look
  });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("out.csv.tmp"), std::string::npos) << r.error().message;
  EXPECT_EQ(readFile(target), "old");
  // is_symlink looks at the link itself, not at the device behind it, so this shows that the
  // temporary name was removed.
  EXPECT_FALSE(std::filesystem::is_symlink(testing::u8path(target + ".tmp")));
}

// Seven rows chosen for their edge cases: two providers that differ only in case, an address with
// spaces around it, and two blank addresses, one of them in the otherwise used Gmail class.
std::vector<Row> sampleRows() {
  auto gmail = makeClass("gmail.com", "Gmail", "Popular/Known Provider", "mailbox", "gmail-smtp-in.l.google.com",
                         "gmail-smtp-in.l.google.com; alt1.gmail-smtp-in.l.google.com");
  auto gmailLower = makeClass("googlemail.com", "gmail", "Popular/Known Provider", "mailbox");
  auto own = makeClass("own.example", "Private/Custom Domain", "Private/Custom Domain", "", "mx.own.example",
                       "mx.own.example");
  auto nx = makeClass("nope.invalid", "NXDOMAIN", "NXDOMAIN");
  auto blank = makeClass("", "Odd:Name", "Popular/Known Provider");
  return {
      {"a@gmail.com", gmail}, {"  b@gmail.com ", gmail},        {"c@own.example", own},
      {"d@nope.invalid", nx}, {"e@googlemail.com", gmailLower}, {"   ", blank},
      {"\t", gmail},
  };
}

TEST(ExportAll, WritesEveryFileOfTheFolder) {
  ScratchDir tmp;
  const auto rows = sampleRows();
  auto res = ExportAll(rows, tmp.path());
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->Folder, tmp.path());
  EXPECT_FALSE(res->XLSXErr);
  EXPECT_EQ(res->Summary.Total, 7);

  // Gmail and gmail are one file on Windows, so they are one group everywhere; blank addresses are left out,
  // and Odd_Name, which has only a blank address, gets no file.
  std::map<std::string, int64_t> want = {{"Gmail", 3}, {"Private_Custom_Domain", 1}, {"NXDOMAIN", 1}};
  // The 3 for Gmail here is a, b and e: the lists join "gmail" to "Gmail" and drop the tab-only
  // row. The 3 in the summary file below is a, b and the tab-only row, as the summary counts blank
  // addresses and keeps the two spellings apart; 3 of 7 is 42.86.
  EXPECT_EQ(res->TxtFiles, want);
  // The lists trim each address and keep the order of the rows; the combined CSV keeps the spaces
  // and the blank rows.
  EXPECT_EQ(readFile(tmp.path("providers/Gmail.txt")), "a@gmail.com\nb@gmail.com\ne@googlemail.com\n");
  EXPECT_EQ(readFile(tmp.path("providers/NXDOMAIN.txt")), "d@nope.invalid\n");
  EXPECT_FALSE(pathExists(tmp.path("providers/Odd_Name.txt")));

  std::string csv = readFile(tmp.path("email_host_classification.csv"));
  EXPECT_TRUE(csv.starts_with(CSVHeader()));
  EXPECT_NE(csv.find("\r\n  b@gmail.com ,gmail.com,"), std::string::npos);
  EXPECT_NE(csv.find("\r\n   ,,,,Odd:Name,Popular/Known Provider,\r\n"), std::string::npos);
  EXPECT_TRUE(readFile(tmp.path("provider_summary.csv"))
                  .starts_with("\xEF\xBB\xBFProvider,Count,Percent\r\nGmail,3,42.86\r\n"));
  // An xlsx workbook is a ZIP archive, which begins with "PK".
  EXPECT_TRUE(readFile(tmp.path("email_host_classification.xlsx")).starts_with("PK"));

  // A second, smaller export replaces every file whole.
  std::vector<Row> fewer(rows.begin(), rows.begin() + 1);
  auto again = ExportAll(fewer, tmp.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(readFile(tmp.path("providers/Gmail.txt")), "a@gmail.com\n");
  EXPECT_EQ(readFile(tmp.path("email_host_classification.csv")), CSVHeader() + CSVLine(rows[0].Email, *rows[0].C));
}

TEST(ExportAll, FormulaLikeCellsAreTextInCsvFilesAndUnchangedInTextFiles) {
  ScratchDir tmp;
  auto gmail = makeClass("gmail.com", "Gmail", "Popular/Known Provider", "mailbox");
  auto rogue = makeClass("x.test", "=HYPERLINK(\"http://evil\")", "Popular/Known Provider", "mailbox");
  auto invalid = makeClass("", "", "Invalid Email", "");
  const std::vector<Row> rows = {{"-ann@gmail.com", gmail}, {"+1@x.test", rogue}, {"=1+2", invalid}};
  auto res = ExportAll(rows, tmp.path());
  ASSERT_TRUE(res) << res.error().message;
  const std::string csv = readFile(tmp.path("email_host_classification.csv"));
  EXPECT_NE(csv.find("\r\n\"'-ann@gmail.com\",gmail.com,"), std::string::npos) << csv;
  // An address beginning with "+" cannot run: it stays as it is.
  EXPECT_NE(csv.find("\r\n+1@x.test,x.test,,,\"'=HYPERLINK(\"\"http://evil\"\")\","), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n\"'=1+2\",,,,,Invalid Email,\r\n"), std::string::npos) << csv;
  // Provider names reach the summary file as well, so they need the same escaping there.
  EXPECT_NE(readFile(tmp.path("provider_summary.csv")).find("\r\n\"'=HYPERLINK("), std::string::npos);
  // The address lists are plain text, one address per line, never opened as a table: kept as they are.
  EXPECT_EQ(readFile(tmp.path("providers/Gmail.txt")), "-ann@gmail.com\n");
  EXPECT_EQ(readFile(tmp.path("providers/Invalid_Email.txt")), "=1+2\n");
}

TEST(ExportAll, EmptyRowsGiveHeadersOnly) {
  ScratchDir tmp;
  // The folder does not exist yet, so ExportAll has to create it. The name is UTF-8, and the
  // checks go through u8path because std::filesystem on Windows would read a plain narrow string
  // in the system's code page.
  const std::string dir = tmp.path("Ergebnisse \xC3\xA4\xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC");  // non-ASCII folder name
  auto res = ExportAll({}, dir);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->Summary.Total, 0);
  EXPECT_TRUE(res->TxtFiles.empty());
  EXPECT_EQ(readFile(platform::joinPath(dir, "email_host_classification.csv")), CSVHeader());
  EXPECT_EQ(readFile(platform::joinPath(dir, "provider_summary.csv")), "\xEF\xBB\xBFProvider,Count,Percent\r\n");
  EXPECT_TRUE(platform::isDir(platform::joinPath(dir, "providers")));
  EXPECT_TRUE(std::filesystem::is_empty(testing::u8path(platform::joinPath(dir, "providers"))));
  EXPECT_TRUE(pathExists(platform::joinPath(dir, "email_host_classification.xlsx")));
}

TEST(ExportAll, StopsAtTheFirstFailedFileAndReportsAWorkbookFailureApart) {
  const auto rows = sampleRows();
  {
    ScratchDir tmp;
    writeFile(tmp.path("file"), "x");
    // The parent of the wanted folder is a regular file, so the folder cannot be created and the
    // export fails as a whole.
    auto res = ExportAll(rows, tmp.path("file/run"));
    ASSERT_FALSE(res);
  }
  {
    // The combined CSV cannot take its name: the text files stay, the summary is never written.
    ScratchDir tmp;
    // A folder under the CSV's name makes the final rename fail. The list that is still there
    // shows that the provider files are written before the combined CSV, and the absent summary
    // that it comes after.
    std::filesystem::create_directories(testing::u8path(tmp.path("email_host_classification.csv")));
    auto res = ExportAll(rows, tmp.path());
    ASSERT_FALSE(res);
    EXPECT_TRUE(pathExists(tmp.path("providers/Gmail.txt")));
    EXPECT_FALSE(pathExists(tmp.path("provider_summary.csv")));
  }
  {
    ScratchDir tmp;
    std::filesystem::create_directories(testing::u8path(tmp.path("email_host_classification.xlsx")));
    auto res = ExportAll(rows, tmp.path());
    ASSERT_TRUE(res);
    // A workbook that cannot be written leaves the result a success and is reported in XLSXErr, so
    // a caller has to look at that field too.
    ASSERT_TRUE(res->XLSXErr);
    EXPECT_FALSE(res->XLSXErr->message.empty());
    EXPECT_TRUE(pathExists(tmp.path("provider_summary.csv")));
    EXPECT_FALSE(pathExists(tmp.path("email_host_classification.xlsx.tmp")));
  }
}

}  // namespace
}  // namespace mx
