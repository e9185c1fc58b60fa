#include "mx/run/resume.h"

#include <gtest/gtest.h>

#include "mx/export/export.h"
#include "mx/rules/classify.h"
#include "mx/text/json.h"
#include "platform/fs.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::ScratchDir;

TEST(RunRecord, KeepsEveryEntryByteForByte) {
  ScratchDir tmp;
  RunRecord r;
  r.Entries = {"a@b.test", "back\\slash", "two\nlines\r\n", "", "\\n", "caf\xc3\xa9 \xff"};
  r.Dedupe = false;
  r.DNSMode = "system";
  r.DNSServers = {"127.0.0.1:53"};
  r.TimeoutMs = 1000;
  r.Retries = 1;
  r.Workers = 7;
  r.DoHEndpoints = {"https://127.0.0.1:1/dns-query"};
  r.Sources = {{"/lists/a.xlsx", {"Email", "C"}, false, "Leads"}, {"/lists/b.csv", {}, true, ""}};
  ASSERT_TRUE(WriteRunRecord(tmp.path(), r));
  auto back = ReadRunRecord(tmp.path());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->Entries, r.Entries);
  EXPECT_FALSE(back->Dedupe);
  EXPECT_EQ(back->DNSServers, r.DNSServers);
  EXPECT_EQ(back->Workers, 7);
  EXPECT_EQ(back->DoHEndpoints, r.DoHEndpoints);
  EXPECT_EQ(back->Sources, r.Sources);

  // A record of the time when a sort read one chosen column ("column" alone) reads as that column.
  const std::string input = platform::joinPath(tmp.path(), kRunInputName);
  JSON doc = parseJSON(testing::readFile(input)).value();
  for (JSON& src : doc["sources"]) src.erase("columns"), src.erase("allAddressColumns");
  testing::writeFile(input, doc.dump());
  back = ReadRunRecord(tmp.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Sources[0].Columns, std::vector<std::string>{"Email"});
  EXPECT_TRUE(back->Sources[1].Columns.empty());

  // A list file that lost its end is refused, not read as a shorter list.
  const std::string entries = platform::joinPath(tmp.path(), kRunEntriesName);
  auto text = platform::readWholeFile(entries);
  ASSERT_TRUE(text);
  testing::writeFile(entries, text->substr(0, text->size() - 3));
  EXPECT_FALSE(ReadRunRecord(tmp.path()));
}

TEST(PlanResume, KeepsTheDomainsWrittenWholeAndSortsTheRest) {
  ScratchDir tmp;
  auto cls = [](std::string domain, std::string label) {
    auto c = std::make_shared<Class>();
    c->Domain = std::move(domain);
    c->Provider = label;
    c->Classification = std::move(label);
    c->PrimaryMX = "mx, \"one\"";
    c->AllMXJoined = "mx, \"one\"; two";
    return ClassRef(c);
  };
  const ClassRef a = cls("a.test", "Private/Custom Domain"), b = cls("b.test", "Timeout");
  std::string csv = CSVHeader() + CSVLine("=1+1, \"q\"", *InvalidEntryClass()) + CSVLine("x@a.test", *a) +
                    CSVLine("y@a.test", *a) + CSVLine("x@b.test", *b);
  csv += CSVLine("y@b.test", *b).substr(0, 12);  // cut off by the end of the file
  testing::writeFile(platform::joinPath(tmp.path(), kCombinedCSVName), csv);

  auto rows = ReadCombinedRows(tmp.path());
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].Email, "=1+1, \"q\"");  // read back as written, whatever guard the writer put on it
  EXPECT_EQ(*(*rows)[2].C, *(*rows)[1].C);
  EXPECT_EQ((*rows)[1].C->AllMXJoined, a->AllMXJoined);
  EXPECT_EQ(CSVLine((*rows)[3].Email, *(*rows)[3].C), CSVLine("x@b.test", *b));

  RunRecord r;
  r.Entries = {"X@A.test", "x@b.test", "bad entry", "y@b.test", "y@a.test", "x@a.test", "=1+1, \"q\""};
  auto point = PlanResume(tmp.path(), r);
  ASSERT_TRUE(point) << point.error().message;
  ASSERT_EQ(point->Kept.size(), 2u);
  EXPECT_EQ(point->Kept[0].Email, "x@a.test");
  // b.test has one row of two; the invalid entries one of two.
  EXPECT_EQ(point->Remaining, (std::vector<std::string>{"x@b.test", "bad entry", "y@b.test", "=1+1, \"q\""}));
}

TEST(ReadCombinedRows, ReadsGuardedCellsOfOlderFilesAndPlainOnesAlike) {
  ScratchDir tmp;
  // Older files guarded every cell that began like a formula, numbers and "+" addresses too; newer ones
  // leave those plain. Both read back as the cells were.
  const std::string csv = CSVHeader() + "\"'-6\",,,,,Invalid Email,\r\n" + "-6,,,,,Invalid Email,\r\n" +
                          "\"'+tag@a.test\",a.test,mx.a.test,mx.a.test,P,Popular/Known Provider,mailbox\r\n" +
                          CSVLine("+tag@a.test", Class{}) + CSVLine("=1+1", Class{});
  testing::writeFile(platform::joinPath(tmp.path(), kCombinedCSVName), csv);
  auto rows = ReadCombinedRows(tmp.path());
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::string> emails;
  for (const Row& r : *rows) emails.push_back(r.Email.str());
  EXPECT_EQ(emails, (std::vector<std::string>{"-6", "-6", "+tag@a.test", "+tag@a.test", "=1+1"}));
}

TEST(ReadCombinedRows, AFileThatDoesNotBeginWithTheHeaderIsRefused) {
  const std::string header = CSVHeader();
  const std::string row = CSVLine("x@a.test", *InvalidEntryClass());
  const struct {
    std::string text;
    bool reads;
  } cases[] = {
      {"", true},                          // killed before the header
      {header.substr(0, 9), true},         // killed inside it
      {header + row, true},                //
      {std::string(200'000, 'x'), false},  // one long damaged line, no line end
      {"Email,Domain\r\n" + row, false},   // another CSV
      {header.substr(3) + row, true},      // without its byte order mark
      {std::string(header).replace(5, 1, "X") + row, false},
  };
  for (const auto& c : cases) {
    ScratchDir tmp;
    testing::writeFile(platform::joinPath(tmp.path(), kCombinedCSVName), c.text);
    auto rows = ReadCombinedRows(tmp.path());
    EXPECT_EQ(rows.has_value(), c.reads) << c.text.substr(0, 40);
    if (rows) {
      EXPECT_EQ(rows->size(), c.text.ends_with(row) ? 1u : 0u) << c.text.substr(0, 40);
    }
  }
}

TEST(PlanResume, AFolderKilledBeforeItsCombinedCSVSortsEverything) {
  ScratchDir tmp;
  RunRecord r;
  r.Entries = {"x@a.test", "bad entry"};
  r.DNSMode = "system";
  ASSERT_TRUE(WriteRunRecord(tmp.path(), r));
  auto point = PlanResume(tmp.path(), r);
  ASSERT_TRUE(point) << point.error().message;
  EXPECT_TRUE(point->Kept.empty());
  EXPECT_EQ(point->Remaining, r.Entries);
}

}  // namespace
}  // namespace mx
