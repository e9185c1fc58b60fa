// Every file call of a whole sort, live saving and final export, made to fail in turn: the run reports
// the failure and its status file says so, the files written atomically are whole, and the live files
// hold only whole rows.

#include <gtest/gtest.h>

#include <filesystem>

#include "mx/input/xlsxread.h"
#include "mx/run/run.h"
#include "mx/text/json.h"
#include "support/dns_results.h"
#include "support/faults.h"
#include "support/test_files.h"

namespace mx {
namespace {

using testing::FaultAt;
using testing::readFile;
using testing::ScratchDir;

// Three MX hosts for eight domains: a few provider groups, each with its text and CSV file.
class FixedResolver : public DomainResolver {
 public:
  DNSResult Resolve(const Context&, std::string_view domain) override {
    const size_t pick = domain.size() % 3;
    return testing::answeredMX({pick == 0 ? "mx.alpha.test" : pick == 1 ? "mx1.beta.test" : "in.gamma.test"});
  }
};

std::vector<std::string> addresses() {
  std::vector<std::string> out = {"not an address", "also@bad@"};
  const char* domains[] = {"a.test",    "bb.test",    "ccc.test",    "dddd.test",
                           "e.example", "ff.example", "ggg.example", "hhhh.example"};
  for (int i = 0; i < 120; ++i) out.push_back("user" + std::to_string(i) + "@" + domains[i % 8]);
  return out;
}

// Whether the text is whole CSV records of the header's width (quotes may hold commas and breaks).
bool wholeRows(const std::string& text, size_t& rows) {
  rows = 0;
  size_t fields = 1, width = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      ++fields;
    } else if (!quoted && c == '\n') {
      if (i == 0 || text[i - 1] != '\r') return false;
      if (width == 0) width = fields;
      if (fields != width) return false;
      ++rows;
      fields = 1;
    }
  }
  return !quoted && (text.empty() || text.ends_with("\r\n"));
}

// Checks one run folder after the run ended; gives the rows of the combined CSV.
size_t checkFolder(const std::string& dir, const std::string& context) {
  size_t combinedRows = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(testing::u8path(dir))) {
    if (!e.is_regular_file()) continue;
    const std::string path = testing::utf8(e.path());
    const std::string name = testing::utf8(e.path().filename());
    const std::string text = readFile(path);
    EXPECT_FALSE(name.find(".tmp") != std::string::npos) << context << ": " << name << " left behind";
    if (name.ends_with(".csv")) {
      size_t rows = 0;
      EXPECT_TRUE(wholeRows(text, rows)) << context << ": " << path;
      if (name == kCombinedCSVName) combinedRows = rows;
    } else if (name.ends_with(".txt")) {
      EXPECT_TRUE(text.empty() || text.back() == '\n') << context << ": " << path;
    } else if (name.ends_with(".xlsx")) {
      EXPECT_TRUE(ParseXLSXFile(path, "", "")) << context << ": " << path;
    }
  }
  return combinedRows;
}

TEST(RunFaults, EveryFailingFileCallIsReportedAndLeavesOnlyWholeFiles) {
  const size_t total = addresses().size();
  size_t calls = 0;
  for (size_t n = 0; n == 0 || n <= calls; ++n) {
    const std::string context = "call " + std::to_string(n);
    ScratchDir tmp;
    const std::string dir = tmp.path("run");
    FaultAt fault(n);
    auto writer = NewLiveWriter(dir);
    if (!writer) {
      fault.release();
      EXPECT_TRUE(fault.fired()) << context;
      EXPECT_FALSE(writer.error().message.empty()) << context;
      continue;
    }
    auto run = NewRun(RunInput{addresses(), true, 3, nullptr, std::make_shared<FixedResolver>(), *writer, nullptr});
    run->Start();
    run->Wait();
    fault.release();
    if (n == 0) calls = fault.calls();

    std::optional<Error> reported = run->WriteErr();
    if (!reported) reported = run->FinalErr;
    if (!reported && run->Final && run->Final->XLSXErr) reported = run->Final->XLSXErr;
    const auto info = parseJson(readFile(platform::joinPath(dir, kRunInfoName)));
    ASSERT_TRUE(info && info->is_object()) << context;
    const bool statusFileOnly = fault.path().find(kRunInfoName) != std::string::npos;
    if (!fault.fired() || statusFileOnly) {
      // The status file is informative only: its own failure is not reported, and the run is whole.
      EXPECT_FALSE(reported) << context << ": " << reported->message;
      EXPECT_EQ(checkFolder(dir, context), total + 1) << context;  // the header and every row
    } else {
      ASSERT_TRUE(reported) << context << " (" << fault.path() << ")";
      EXPECT_NE(reported->message.find(fault.path()), std::string::npos) << context << ": " << reported->message;
      EXPECT_EQ((*info)["status"], "failed") << context;
      checkFolder(dir, context);
    }
    EXPECT_EQ(run->RowCount(), total) << context;  // a failing disk never stops the sort
  }
  EXPECT_GT(calls, 40u);
}

}  // namespace
}  // namespace mx
