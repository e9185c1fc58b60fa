/*
 * Checks how a failure becomes a sentence for the user and a record in the log. UserText turns a
 * code into the sentence, Report appends a stamped record to error.log and returns the code that
 * applies, and Mask hides secrets in the text that is written. The log folder is one setting for
 * the whole process, so the tests that write a log set it through a guard that clears it again.
 */
#include "apperr/apperr.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"

namespace apperr {
namespace {

using mx::testing::ScratchDir;

// Resets the process-wide log folder when a test ends, whatever it set.
struct LogDirGuard {
  // The tests declare the guard after their ScratchDir, so it is destroyed first and the folder is
  // no longer set when the ScratchDir goes.
  explicit LogDirGuard(std::string dir) { SetLogDir(std::move(dir)); }
  ~LogDirGuard() { SetLogDir(""); }
};

TEST(UserText, KnownCodesAndTheFallback) {
  // Codes are matched with their letter case, and a code that is not known, the empty one
  // included, gets the TW-E901 sentence.
  const std::pair<const char*, const char*> cases[] = {
      {mx::kSortRunning, "A sort is already running. (Error code TW-E501)"},
      {mx::kSettingsFailed, "Settings could not be read or saved. (Error code TW-E405)"},
      {mx::kTaskFailed, "Something unexpected went wrong in the background. (Error code TW-E902)"},
      {"TW-E999", "Something unexpected went wrong in the app. (Error code TW-E901)"},
      {"tw-e501", "Something unexpected went wrong in the app. (Error code TW-E901)"},
      {"", "Something unexpected went wrong in the app. (Error code TW-E901)"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(UserText(code), want) << code;
}

TEST(Report, WritesNothingWithoutAFolder) {
  SetLogDir("");
  EXPECT_EQ(Report(mx::kSettingsFailed, "detail", "save settings"), mx::kSettingsFailed);
  // An unknown code is replaced in the return value even though nothing is written.
  EXPECT_EQ(Report("TW-E777", "detail", "x"), mx::kUnexpected);
}

TEST(Report, RecordFormatMaskingAndUnknownCodes) {
  ScratchDir dir;
  const LogDirGuard guard(dir.path("logs/deeper"));  // missing parents are made
  EXPECT_EQ(Report(mx::kSettingsFailed, "first line\nsecond token=abc\nthird", "save settings"), mx::kSettingsFailed);
  EXPECT_EQ(Report("TW-E999", "boom", "pwd=hunter2"), mx::kUnexpected);

  const std::string log = dir.read("logs/deeper/error.log");
  const std::string stamp = R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\] )";
  // The whole file has to match, so any extra text fails. Each line of the detail is indented by
  // two spaces, which keeps it apart from the stamped first line of a record, and the context is
  // masked as well as the detail.
  const std::regex want(stamp +
                        "TW-E405 Files ctx=save settings\n  first line\n  second token=\\[hidden\\]\n  third\n" +
                        stamp + "TW-E901 Unexpected ctx=pwd=\\[hidden\\]\n  boom\n");
  EXPECT_TRUE(std::regex_match(log, want)) << log;
}

TEST(Report, RotatesOnlyPastTwoMebibytes) {
  // The size is checked before the record is written. A log exactly at the limit is therefore
  // still appended to and ends up above it, while one byte more moves the old log aside first.
  for (const unsigned long long size : {kMaxLogBytes, kMaxLogBytes + 1}) {
    ScratchDir dir;
    const LogDirGuard guard(dir.path());
    const std::string old(size, 'x');
    dir.write("error.log", old);
    dir.write("error.log.1", "older generation");
    Report(mx::kExportFailed, "d", "export");
    const std::string now = dir.read("error.log");
    if (size == kMaxLogBytes) {
      ASSERT_GT(now.size(), old.size());
      EXPECT_EQ(now.substr(0, old.size()), old) << "appended in place";
      EXPECT_EQ(dir.read("error.log.1"), "older generation");
    } else {
      EXPECT_EQ(dir.read("error.log.1"), old) << "renamed over the older generation";
      EXPECT_EQ(now.front(), '[');
      EXPECT_NE(now.find("TW-E407 Files ctx=export\n  d\n"), std::string::npos);
    }
  }
}

TEST(Report, RecordsFromManyThreadsNeverInterleave) {
  ScratchDir dir;
  const LogDirGuard guard(dir.path());
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) Report(mx::kTaskFailed, "task " + std::to_string(t) + "\nline two", "run");
    });
  for (auto& th : threads) th.join();
  const std::string log = dir.read("error.log");
  // With two-line details a torn write would break this pattern. The count of 8 * 40 = 320 shows
  // that no record is lost, and removing the matches must leave nothing, so there are no fragments
  // between them either.
  const std::regex record(R"(\[[^\]]+\] TW-E902 Unexpected ctx=run\n  task \d\n  line two\n)");
  size_t count = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), record); it != std::sregex_iterator(); ++it) ++count;
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(std::regex_replace(log, record, ""), "");
}

// The long s (U+017F) and the Kelvin sign (U+212A) fold onto s and k and so complete the names
// "secret" and "token". Some literals are split after a \x escape because the escape would
// otherwise take the following letters, such as c, d or e, as more hexadecimal digits.
TEST(Mask, Rules) {
  // The shortest hexadecimal word that is hidden has 32 digits; with 31 it stays.
  const std::string hex40(40, 'a'), hex32 = "0123456789abcdefABCDEF0123456789", hex31(31, 'F');
  // A letter or an underscore touching a hexadecimal run makes it part of a longer word and keeps
  // it, while a hyphen or a full stop does not. A pair needs a colon or an equals sign, with or
  // without spaces around it, and its value ends at a space, comma, double quote or closing brace.
  // An empty value is left as it is.
  const std::pair<std::string, std::string> cases[] = {
      // key-shaped tokens: whole words only, the last group stays
      {"key AB12-cd34-EF56-gh78 used", "key ****-****-****-gh78 used"},
      {"xAB12-cd34-EF56-gh78", "xAB12-cd34-EF56-gh78"},
      {"AB12-cd34-EF56-gh78-ij90", "****-****-****-gh78-ij90"},
      {"AB12-cd34-EF56", "AB12-cd34-EF56"},
      // long hexadecimal words
      {"id " + hex40 + " end", "id [hidden-hex] end"},
      {hex32, "[hidden-hex]"},
      {hex31, hex31},
      {"g" + hex40, "g" + hex40},
      {hex40 + "z", hex40 + "z"},
      {"_" + hex40, "_" + hex40},
      {"-" + hex40 + ".", "-[hidden-hex]."},
      // name and value pairs, any letter case
      {R"("Password": "s3cret!" next)", R"("Password": "[hidden]" next)"},
      {"TOKEN=abc,rest=1", "TOKEN=[hidden],rest=1"},
      {"{secret:xyz}", "{secret:[hidden]}"},
      {"pwd = 'a b'", "pwd = '[hidden] b'"},
      {"hmac:\"\"", "hmac:\"\""},
      {"accesstoken=zz", "accesstoken=[hidden]"},
      {"signature  :  v", "signature  :  [hidden]"},
      {"password is safe", "password is safe"},
      // a value is hidden whole even where it is not valid UTF-8; letters that fold onto the names count
      {"password=ab\xff"
       "cd rest",
       "password=[hidden] rest"},
      {"token=\xc3\xa9t\xc3\xa9 x", "token=[hidden] x"},
      {"\xc5\xbf"
       "ecret=abc",
       "\xc5\xbf"
       "ecret=[hidden]"},
      {"to\u212Aen: v", "to\u212Aen: [hidden]"},
      {"\xe5\xbf"
       "ecret=abc",
       "\xe5\xbf"
       "ecret=abc"},
      // the rules apply in order: a masked hex value is masked again as a pair value
      {"token=" + hex40, "token=[hidden]"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Mask(in), want) << in;
}

}  // namespace
}  // namespace apperr
