// Every file call of a whole sort, live saving and final export, made to fail in turn: the run reports
// the failure and its status file says so, the files written atomically are whole, and the live files
// hold only whole rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "mx/input/xlsxread.h"
#include "mx/run/resume.h"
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
      // A full disk never leaves a file of rows without its header (an empty CSV is none to its readers).
      EXPECT_TRUE(name == "provider_summary.csv" || text.starts_with(CSVHeader())) << context << ": " << path;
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
    const auto info = parseJSON(readFile(platform::joinPath(dir, kRunInfoName)));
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

// Every file of a run folder below dir by its relative path, but the status file (informative only).
std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  const auto root = testing::u8path(dir);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().filename() != kRunInfoName)
      out[testing::utf8(std::filesystem::relative(e.path(), root))] = readFile(testing::utf8(e.path()));
  }
  return out;
}

TEST(RunFaults, AResumeFailingAtAnyFileCallLeavesEachFileAsItWasOrAsRebuilt) {
  // A run's folder as a kill leaves it: its combined CSV cut inside a line, the group files ahead of it.
  ScratchDir tmp;
  const std::string cut = tmp.path("cut");
  {
    auto writer = NewLiveWriter(cut);
    ASSERT_TRUE(writer);
    auto run = NewRun(RunInput{addresses(), true, 3, nullptr, std::make_shared<FixedResolver>(), *writer, nullptr});
    run->Start();
    run->Wait();
  }
  const std::string combined = platform::joinPath(cut, kCombinedCSVName);
  const std::string full = readFile(combined);
  // Cut a few bytes into a row, never at a row's end: the rows' order varies with the workers.
  const size_t rowStart = full.find("\r\n", full.size() / 2) + 2;
  ASSERT_LT(rowStart + 7, full.size());
  testing::writeFile(combined, full.substr(0, rowStart + 7));
  const auto before = filesOf(cut);
  auto kept = ReadCombinedRows(cut);
  ASSERT_TRUE(kept) << kept.error().message;
  ASSERT_GT(kept->size(), 10u);

  auto resumeCopy = [&](const std::string& dir, size_t failAt) {
    std::filesystem::copy(testing::u8path(cut), testing::u8path(dir), std::filesystem::copy_options::recursive);
    FaultAt fault(failAt);
    const bool ok = ResumeLiveWriter(dir, *kept, "").has_value();  // the writer closes its files as it goes
    fault.release();
    return std::make_pair(ok, fault.calls());
  };
  const auto [rebuiltOK, calls] = resumeCopy(tmp.path("rebuilt"), 0);
  ASSERT_TRUE(rebuiltOK);
  const auto rebuilt = filesOf(tmp.path("rebuilt"));
  const std::string combinedName(kCombinedCSVName);
  ASSERT_NE(rebuilt.at(combinedName), before.at(combinedName));
  for (size_t n = 1; n <= calls; ++n) {
    const std::string dir = tmp.path("fail" + std::to_string(n));
    const bool ok = resumeCopy(dir, n).first;
    const auto now = filesOf(dir);
    if (ok) {
      EXPECT_EQ(now, rebuilt) << "call " << n;
    }
    for (const auto& [path, text] : now) {
      const auto old = before.find(path), fresh = rebuilt.find(path);
      EXPECT_TRUE((old != before.end() && old->second == text) || (fresh != rebuilt.end() && fresh->second == text))
          << "call " << n << ": " << path << " is neither the old file nor the rebuilt one";
    }
    EXPECT_TRUE(now.contains(combinedName)) << "call " << n;
  }
  EXPECT_GT(calls, 10u);
}

}  // namespace
}  // namespace mx
